// Printing a stored thread end to end: its print page written from the store, laid out in the print view and
// printed to a PDF that poppler reads back; and the print dialog the user gets, closed without printing.
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>
#include <gtkmm.h>

#include <fstream>
#include <regex>

#include "Platform/Foundation/MainQueue.h"
#include "Reader/ui/CVTPrintOperation.h"
#include "RegisteredApplication.h"
#include "TempHome.h"

#include <set>
#include "Render/ReaderRenderEnvironment.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Printing : ReaderRenderEnvironment, ::testing::Test {
    void SetUp() override { registered_application("org.vantor.test.print"); }

    std::shared_ptr<CVTPrintOperation> print_operation(const os::ObjectID& thread) {
        auto op = make_op<CVTPrintOperation>();
        op->thread = thread;
        op->current_folder = folders.at("INBOX");
        op->render_folder = render_folder();
        op->rules_folder = rules.path();
        return op;
    }
    void wait(const CVTBaseOperation::Ptr& op) {
        OperationQueue queue("print test", 1);
        queue.add_operation(op);
        ASSERT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 180s));
    }
    static std::string run_tool(const std::string& command) {
        std::string out;
        if (auto* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            if (pclose(pipe) != 0) out = "FAILED: " + out;
        }
        return out;
    }
    // Answers GTK's print dialog with `answer` once it shows (after `configure`, and once `ready` holds when
    // set), and notes every other window shown meanwhile.
    sigc::connection answer_dialog(int answer, std::function<void(GtkPrintUnixDialog*)> configure = {},
                                   std::function<bool(GtkPrintUnixDialog*)> ready = {}) {
        return Glib::signal_timeout().connect(
            [this, answer, configure, ready, configured = false]() mutable {
                auto toplevels = gtk_window_get_toplevels();
                for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                    g_autoptr(GObject) item = G_OBJECT(g_list_model_get_item(toplevels, i));
                    if (!gtk_widget_get_visible(GTK_WIDGET(item))) continue;
                    if (!GTK_IS_PRINT_UNIX_DIALOG(item)) {
                        other_windows.insert(G_OBJECT_TYPE_NAME(item));
                        continue;
                    }
                    auto* dialog = GTK_PRINT_UNIX_DIALOG(item);
                    dialog_seen = true;
                    if (configure && !configured) configure(dialog);
                    configured = true;
                    if (!ready || ready(dialog)) gtk_dialog_response(GTK_DIALOG(dialog), answer);
                }
                return true;
            },
            100);
    }
    TempDir rules;
    TempDir out;
    bool dialog_seen = false;
    std::set<std::string> other_windows;
};

TEST_F(Printing, ThreadPrintsToAPdfOldestFirstWithoutItsDraft) {
    std::vector<ThreadMessage> messages(4);
    for (int i = 0; i < 4; ++i) messages[i].text = "Printed line " + std::to_string(i + 1);
    messages[3].labels = {"DRAFT"};
    auto op = print_operation(stored_thread("Paper thread", messages));
    op->pdf = out.path() / "thread.pdf";
    wait(op);
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto text = run_tool("pdftotext -layout '" + op->pdf.string() + "' -");
    auto first = text.find("Printed line 1"), second = text.find("Printed line 2"), third = text.find("Printed line 3");
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(text.find("Printed line 4"), std::string::npos);
    EXPECT_NE(text.find("Paper thread"), std::string::npos);
    EXPECT_EQ(run_tool("pdftoppm -png -r 30 -f 1 -l 1 '" + op->pdf.string() + "' '" + (out.path() / "page").string() + "'"), "");
    EXPECT_TRUE(fs::exists(out.path() / "page-1.png"));
}

// Without a PDF file the user gets GTK's print dialog; closing it prints nothing and ends the operation
// without an error, so the interface queue moves on.
// The print view itself is never shown, only the dialog.
TEST_F(Printing, DialogClosedWithoutPrintingEndsTheOperation) {
    auto op = print_operation(stored_thread("Dialog thread", {ThreadMessage{}}));
    auto poll = answer_dialog(GTK_RESPONSE_CANCEL);
    wait(op);
    poll.disconnect();
    EXPECT_TRUE(dialog_seen);
    EXPECT_TRUE(other_windows.empty()) << *other_windows.begin();
    EXPECT_FALSE(op->error()) << op->error()->text();
}

// The page prints on the paper and with the margins chosen in the dialog, filling the printable width of a
// small paper with its right edge on the paper.
TEST_F(Printing, DialogPrintsOnThePaperAndMarginsChosen) {
    ThreadMessage wide;
    wide.text.clear();
    for (int i = 0; i < 150; ++i) wide.text += "word" + std::to_string(i) + " ";
    auto op = print_operation(stored_thread("Paper", {wide}));
    auto pdf = out.path() / "chosen.pdf";
    g_autofree char* pdf_uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    auto choose = [&](GtkPrintUnixDialog* dialog) {
        g_autoptr(GtkPageSetup) setup = gtk_page_setup_new();
        g_autoptr(GtkPaperSize) paper = gtk_paper_size_new(GTK_PAPER_NAME_A5);
        gtk_page_setup_set_paper_size(setup, paper);
        for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                         gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
            set(setup, 36.0, GTK_UNIT_POINTS);
        gtk_print_unix_dialog_set_page_setup(dialog, setup);
        g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, pdf_uri);
        gtk_print_unix_dialog_set_settings(dialog, settings);
    };
    // The printers arrive after the dialog shows: the choice is made again until the dialog holds it.
    auto poll = answer_dialog(GTK_RESPONSE_OK, choose, [&](GtkPrintUnixDialog* dialog) {
        auto* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        g_autoptr(GtkPrintSettings) now = gtk_print_unix_dialog_get_settings(dialog);
        const char* uri = gtk_print_settings_get(now, GTK_PRINT_SETTINGS_OUTPUT_URI);
        auto* paper = gtk_page_setup_get_paper_size(gtk_print_unix_dialog_get_page_setup(dialog));
        if (printer && std::string_view(gtk_printer_get_name(printer)) == "Print to File" && uri &&
            std::string_view(uri) == pdf_uri && std::string_view(gtk_paper_size_get_name(paper)) == GTK_PAPER_NAME_A5)
            return true;
        choose(dialog);
        return false;
    });
    wait(op);
    poll.disconnect();
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_TRUE(other_windows.empty()) << *other_windows.begin();
    auto info = run_tool("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.find("x 595 pts (A5)"), std::string::npos) << info;
    // Every word of the text is on the paper, whole, and the lines reach across the printable width.
    auto box = run_tool("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
    std::regex word_box("xMax=\"([0-9.]+)\"[^>]*>(word[0-9]+)<");
    double right = 0;
    std::set<std::string> words;
    for (auto it = std::sregex_iterator(box.begin(), box.end(), word_box); it != std::sregex_iterator(); ++it) {
        right = std::max(right, std::stod((*it)[1]));
        words.insert((*it)[2]);
    }
    EXPECT_EQ(words.size(), 150u) << box;
    EXPECT_LE(right, 419.53 - 36 + 1) << box;
    EXPECT_GT(right, 419.53 - 36 - 60) << box;
}
