// The composer web view: files dropped or pasted become inline images or attachments in the order given,
// text pastes into the page as usual, its context menu has one item, and the page itself runs no script and
// loads nothing from outside even when hostile HTML reaches it unsanitised.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <fstream>

#include "ComposerPageFixture.h"
#include "Content/Mime/HtmlDocument.h"
#include "Drafts/Folder/ComposerFiles.h"
#include "LoopbackHttpServer.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// The editor controller's side as a composer gives it: inline copies in the page's folder, attachments kept.
struct RecordingEditor : CVTComposerEditorWebViewControllerProtocol {
    fs::path folder;
    std::vector<std::string> events;  // "inline <name>", "attach <name>"
    void selection_changed(const nlohmann::json&) override {}
    void editor_focus_changed(bool) override {}
    std::optional<fs::path> inline_image_for_file(const fs::path& file) override {
        auto copy = copy_into_composer_folder(file, folder, file.filename().string());
        if (!copy) return std::nullopt;
        events.push_back("inline " + copy->filename().string());
        return *copy;
    }
    void add_attachment_file(const fs::path& file) override { events.push_back("attach " + file.filename().string()); }
};

class ComposerWebView : public ComposerPageTest {
protected:
    std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
    fs::path source() { return folders.path() / "source"; }

    fs::path image(const std::string& name, const char* type) {
        fs::create_directories(source());
        g_autoptr(GdkPixbuf) pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
        gdk_pixbuf_fill(pixels, 0xff0000ff);
        auto path = source() / name;
        EXPECT_TRUE(gdk_pixbuf_save(pixels, path.c_str(), type, nullptr, nullptr)) << name;
        return path;
    }
    fs::path text_file(const std::string& name, const std::string& content) {
        fs::create_directories(source());
        std::ofstream(source() / name) << content;
        return source() / name;
    }
    static bool can_write(const char* type) {
        bool found = false;
        GSList* formats = gdk_pixbuf_get_formats();
        for (auto* at = formats; at; at = at->next) {
            auto* format = static_cast<GdkPixbufFormat*>(at->data);
            g_autofree char* name = gdk_pixbuf_format_get_name(format);
            if (std::string(name) == type && gdk_pixbuf_format_is_writable(format)) found = true;
        }
        g_slist_free(formats);
        return found;
    }
    void open_with_editor(const std::string& body) {
        make_controller();
        controller->compose_editor_web_delegatex = editor;
        open(body);
        editor->folder = *message->composer_folder;
    }
};

TEST_F(ComposerWebView, DroppedFilesBecomeInlineImagesOrAttachmentsInTheirOrder) {
    open_with_editor("<p>start</p>");
    ASSERT_TRUE(page_value("cvt_focus(); document.execCommand('selectAll'); window.getSelection().collapseToEnd(); true") == true);
    auto png = image("photo.png", "png");
    auto jpeg = image("shot.jpg", "jpeg");
    auto pdf = text_file("paper.pdf", "%PDF-1.4 not much of a pdf");
    auto notes = text_file("notes.txt", "plain words");
    std::vector<fs::path> drop{png, pdf, notes, jpeg};
    bool tiff = can_write("tiff");
    fs::path scan;
    if (tiff) {
        scan = image("scan.tiff", "tiff");
        // A name the conversion must not take: the drops folder already holds it.
        fs::create_directories(folders.path() / "Drops");
        std::ofstream(folders.path() / "Drops" / "scan.png") << "someone else's";
        drop.push_back(scan);
    }
    bridge->calls.clear();
    controller->composer_wk_view()->handle_files(drop);
    std::vector<std::string> expected{"inline photo.png", "attach paper.pdf", "attach notes.txt", "inline shot.jpg"};
    if (tiff) expected.push_back("inline scan_1.png");
    ASSERT_TRUE(main_queue::spin_until([&] { return editor->events.size() == expected.size(); }, 10s));
    EXPECT_EQ(editor->events, expected);
    ASSERT_TRUE(html_holds("shot.jpg")) << message->html;
    EXPECT_NE(message->html.find("<img class=\"cvt_inline_image\" src=\"photo.png\">"), std::string::npos) << message->html;
    // Each inline image went in after its own focus call.
    int focus = 0, inserts = 0;
    for (const auto& call : bridge->calls) {
        if (call == "focus") ++focus;
        if (call == "command insert_html") {
            ++inserts;
            EXPECT_LE(inserts, focus);
        }
    }
    EXPECT_EQ(inserts, tiff ? 3 : 2);
    if (tiff) {
        std::ifstream kept(folders.path() / "Drops" / "scan.png");
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "someone else's");
        EXPECT_EQ(fs::status(folders.path() / "Drops").permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(ComposerWebView, PastedFilesAreTreatedAndTextPastesIntoThePage) {
    open_with_editor("<p>start</p>");
    auto& widget = controller->composer_wk_view()->widget();
    ASSERT_TRUE(page_value("cvt_focus(); document.execCommand('selectAll'); window.getSelection().collapseToEnd(); true") == true);

    auto png = image("pasted.png", "png");
    g_autoptr(GFile) file = g_file_new_for_path(png.c_str());
    GSList files{file, nullptr};
    auto clipboard = widget.get_clipboard();
    gdk_clipboard_set(clipboard->gobj(), GDK_TYPE_FILE_LIST, &files);
    controller->composer_wk_view()->paste();
    ASSERT_TRUE(main_queue::spin_until([&] { return !editor->events.empty(); }, 10s));
    EXPECT_EQ(editor->events, std::vector<std::string>{"inline pasted.png"});
    EXPECT_TRUE(html_holds("src=\"pasted.png\"")) << message->html;
    EXPECT_EQ(message->html.find(png.string()), std::string::npos) << "the file's path was pasted as text";

    clipboard->set_text("typed elsewhere");
    controller->composer_wk_view()->paste();
    EXPECT_TRUE(html_holds("typed elsewhere")) << message->html;
    EXPECT_EQ(editor->events.size(), 1u);
}

// Pasted plain text keeps its runs of spaces and its tabs (as spaces to the next stop of 8), both as a paste the
// application puts in and as one too large for a page message, which the page puts in itself: in the editor
// and in the text/plain part a sent message makes of its HTML.
TEST_F(ComposerWebView, PastedTextKeepsItsRunsOfSpacesAndTabs) {
    open_with_editor("<p>start</p>");
    ASSERT_TRUE(page_value("cvt_focus(); document.execCommand('selectAll'); window.getSelection().collapseToEnd(); true") == true);
    struct Case {
        std::size_t filler;  // bytes of ordinary lines pasted before the spaced ones
        std::string pasted;
        std::vector<std::string> lines;  // as the text shows them
    };
    // Long lines of words: few elements for the page to lay out.
    std::string filler_line;
    while (filler_line.size() < 4000) filler_line += "plain filler words ";
    for (const auto& row : {Case{0, "one    two\n\tthree", {"one    two", "        three"}},
                            Case{1'100'000, "x  y\nab\tc\tfour", {"x  y", "ab      c       four"}}}) {
        SCOPED_TRACE(row.filler ? "large paste" : "small paste");
        std::string text;
        while (text.size() < row.filler) text += filler_line + "\n";
        text += row.pasted;
        controller->composer_wk_view()->widget().get_clipboard()->set_text(text);
        controller->composer_wk_view()->paste();
        ASSERT_TRUE(html_holds(row.lines.back().substr(row.lines.back().rfind(' ') + 1), 60s));
        auto document = HtmlDocument::parse(message->html);
        ASSERT_TRUE(document);
        auto plain = "\n" + document->plain_text() + "\n";
        auto tail = message->html.substr(message->html.size() > 300 ? message->html.size() - 300 : 0);
        for (const auto& line : row.lines) {
            // Each line whole: its own start and end.
            EXPECT_NE(plain.find((line.starts_with(' ') ? "\n" : "") + line + "\n"), std::string::npos)
                << "the spacing of \"" << line << "\" was lost: " << tail;
            // The page shows it so too (a no-break space is a space on screen).
            EXPECT_EQ(page_value("cvt_editor().innerText.replace(/\\u00a0/g, ' ').includes(" + nlohmann::json(line).dump() + ")"), true)
                << line;
        }
    }
}

TEST_F(ComposerWebView, HostileHtmlInThePageItselfRunsAndLoadsNothing) {
    LoopbackHttpServer remote;
    std::atomic<int> requests{0};
    remote.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("x", "text/plain");
    });
    remote.start();
    make_controller();
    message->composer_folder = folders.path() / "composer";
    fs::create_directories(*message->composer_folder);
    std::ofstream(folders.path() / "secret.txt") << "outside the folder";
    // Straight into the page, past the sanitiser: the view's own rules must hold.
    message->html = ComposerPage::page_with_content(
        "<p>words</p><script>document.body.setAttribute('data-ran','script');"
        "window.webkit.messageHandlers.cmsg.postMessage({composer_doc_ready: 1})</script>"
        "<img src=\"nothing\" onerror=\"document.body.setAttribute('data-ran','handler')\">"
        "<img src=\"" + remote.url("/pixel.png") + "\"><img src=\"../secret.txt\"><img src=\"file:///etc/hostname\">"
        "<link rel=\"stylesheet\" href=\"" + remote.url("/sheet.css") + "\">"
        "<iframe src=\"" + remote.url("/frame") + "\"></iframe>",
        composer_appearance::light);
    controller->load_composer_message(message);
    ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 30s));
    main_queue::spin_until([] { return false; }, 1s);
    EXPECT_EQ(page_value("document.body.getAttribute('data-ran')"), nullptr);
    EXPECT_EQ(bridge->initialized.size(), 1u) << "page content reached the bridge";
    EXPECT_EQ(requests.load(), 0);
    // Our own style sheet did load (it sets the editor's padding), from the assets folder.
    EXPECT_EQ(page_value("getComputedStyle(document.getElementById('vantor_editor')).paddingLeft"), "30px");
}

}  // namespace
}  // namespace vantor::test
