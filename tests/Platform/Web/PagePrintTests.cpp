#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <mutex>

#include "LoopbackHttpServer.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/PagePrint.h"
#include "RegisteredApplication.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (auto* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        if (pclose(pipe) != 0) out = "FAILED: " + out;
    }
    return out;
}

// Shows the view in the window, loads the page and prints it to the PDF once it finished loading; the
// print's outcome (none: printed), or a text saying what failed before.
std::optional<std::string> load_and_print(PageView& view, Gtk::Window& window, const std::string& page,
                                          const fs::path& pdf) {
    auto loads = std::make_shared<std::vector<std::string>>();
    view.on_load([loads](std::optional<std::string> error) { loads->push_back(error.value_or("finished")); });
    view.widget().set_size_request(700, 900);
    window.set_child(view.widget());
    window.present();
    view.load(page);
    if (!main_queue::spin_until([&] { return !loads->empty(); }, 60s)) return "page never loaded";
    if (loads->front() != "finished") return "page load: " + loads->front();
    std::optional<std::optional<std::string>> printed;
    print_page_to_pdf(view, pdf, [&](std::optional<std::string> error) { printed = error; });
    if (!main_queue::spin_until([&] { return printed.has_value(); }, 120s)) return "print never ended";
    return *printed;
}

// A print view lays the page out, prints it to a PDF that poppler reads back with its text, and loads no
// remote image even when the page asks for one.
TEST(PagePrint, WritesAReadablePdfWithoutRemoteLoads) {
    test::registered_application("org.vantor.test.web");
    test::TempHome home;
    test::TempDir dir;
    test::LoopbackHttpServer probe;
    std::mutex mutex;
    int hits = 0;
    probe.server().set_logger([&](const httplib::Request&, const httplib::Response&) {
        std::lock_guard lock(mutex);
        ++hits;
    });
    probe.server().Get(".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "image/png"); });
    probe.start();

    auto folder = dir.path() / "Render" / "thread";
    fs::create_directories(folder);
    std::ofstream(folder / "body_print.html")
        << "<!doctype html><html><body><h1>Printed thread</h1><p>First message of the thread</p>"
        << "<img src=\"" << probe.url("/remote.png") << "\"><p>Second message</p></body></html>";

    PageView view({dir.path() / "Render", dir.path() / "Rules", false, "vantor", {}, {}});
    Gtk::Window window;
    auto pdf = dir.path() / "thread.pdf";
    auto failed = load_and_print(view, window, "thread/body_print.html", pdf);
    ASSERT_FALSE(failed) << *failed;
    ASSERT_TRUE(fs::exists(pdf));

    auto text = run("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Printed thread"), std::string::npos) << text;
    EXPECT_NE(text.find("Second message"), std::string::npos) << text;
    auto png = dir.path() / "page";
    EXPECT_EQ(run("pdftoppm -png -r 30 -f 1 -l 1 '" + pdf.string() + "' '" + png.string() + "'"), "");
    bool rendered = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".png" && entry.file_size() > 100) rendered = true;
    EXPECT_TRUE(rendered);
    std::lock_guard lock(mutex);
    EXPECT_EQ(hits, 0);
    window.unset_child();
}

// The widest dark run of the rows of a greyscale PGM image (binary "P5", 8 bits).
int widest_dark_run(const fs::path& pgm) {
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P5" || width <= 0 || height <= 0) return -1;
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    int widest = 0;
    for (int y = 0; y < height; ++y) {
        int run = 0;
        for (int x = 0; x < width; ++x) {
            run = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 64 ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

// A page 700 pixels wide fills the paper's printable width (the paper less two 20-point margins), never more:
// WebKit lays it out across that width.
TEST(PagePrint, LayoutWidthFillsThePrintableWidth) {
    test::registered_application("org.vantor.test.web");
    test::TempHome home;
    test::TempDir dir;
    fs::create_directories(dir.path() / "Render");
    std::ofstream(dir.path() / "Render" / "wide.html")
        << "<!doctype html><html><body style=\"margin:0\"><div style=\"width:700px;height:40px;background:#000\"></div>"
        << "</body></html>";
    PageView view({dir.path() / "Render", dir.path() / "Rules", false, "vantor", {}, {}});
    Gtk::Window window;
    auto pdf = dir.path() / "wide.pdf";
    auto failed = load_and_print(view, window, "wide.html", pdf);
    ASSERT_FALSE(failed) << *failed;

    // At 72 dots an inch a dot is a point.
    auto image = dir.path() / "wide";
    ASSERT_EQ(run("pdftoppm -gray -r 72 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + image.string() + "'"), "");
    g_autoptr(GtkPaperSize) paper = gtk_paper_size_new(nullptr);
    double printable = gtk_paper_size_get_width(paper, GTK_UNIT_POINTS) - 40;
    EXPECT_NEAR(widest_dark_run(dir.path() / "wide.pgm"), printable, 3);
    window.unset_child();
}

}  // namespace
