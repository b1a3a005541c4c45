// Outside HTML in the composer's page, as the user meets it: a quoted message's styles stay inside the quote's
// box, so real keys typed at the top of the editor land in the user's own text and show there; HTML pasted
// with real keys or dropped by a real drag is cleaned as mail is (a large paste keeping its formatting), and a
// dragged picture goes in inline.
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>

#include "ComposerPageFixture.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
#include "LoopbackHttpServer.h"
#include "RealInput.h"
#include "RenderCapture.h"

namespace vantor::test {
namespace {

// The red of the hostile blocks below, as drawn.
bool red(uint32_t pixel) {
    int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
    return r > 200 && g < 80 && b < 80;
}

bool dark(uint32_t pixel) {
    return (int((pixel >> 16) & 0xff) + int((pixel >> 8) & 0xff) + int(pixel & 0xff)) / 3 < 0x80;
}

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct OutsideHtml;

// The editor controller's side as a composer gives it: inline copies of pictures in the page's folder.
struct InlineCopies : CVTComposerEditorWebViewControllerProtocol {
    std::filesystem::path folder;
    std::vector<std::string> copies;
    void selection_changed(const nlohmann::json&) override {}
    void editor_focus_changed(bool) override {}
    std::optional<std::filesystem::path> inline_image_for_file(const std::filesystem::path& file) override {
        auto copy = folder / file.filename();
        std::error_code error;
        if (!std::filesystem::copy_file(file, copy, error)) return std::nullopt;
        copies.push_back(copy.filename().string());
        return copy;
    }
    void add_attachment_file(const std::filesystem::path&) override {}
};

class ComposerContainment : public ComposerPageTest {
protected:
    void expect_cleaned(OutsideHtml& outside, const std::string& words, const std::string& typed);
    void type_above_quote(const std::string& body, composer_type type, const std::string& quote_selector);
    Gtk::Widget& web() { return controller->composer_wk_view()->widget(); }

    // The page box of the first element the selector finds, in the view's pixels.
    Rect box_of(const std::string& selector) {
        return rect_of(page_value("(() => { const r = document.querySelector('" + selector +
                                  "').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()"));
    }
    // Where the page draws the editor's text node that holds the text.
    Rect text_box(const std::string& text) {
        return rect_of(page_value(
            "(() => { const w = document.createTreeWalker(document.getElementById('vantor_editor'),"
            " NodeFilter.SHOW_TEXT); for (let n = w.nextNode(); n; n = w.nextNode()) { if (!n.data.includes('" + text +
            "')) continue; const r = document.createRange(); r.selectNodeContents(n);"
            " const b = r.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; } return null; })()"));
    }
    // The page box of the editor's element that the script expression gives.
    Rect element_box(const std::string& expression) {
        return rect_of(page_value("(() => { const e = " + expression +
                                  "; if (!e) return null; const r = e.getBoundingClientRect();"
                                  " return [r.left, r.top, r.right, r.bottom]; })()"));
    }
    static Rect rect_of(const nlohmann::json& box) {
        if (!box.is_array() || box.size() != 4) return {};
        return {int(box[0].get<double>()), int(box[1].get<double>()), int(box[2].get<double>() + 0.999),
                int(box[3].get<double>() + 0.999)};
    }

    // A real click at the point of the view, then the text typed key by key.
    void click_and_type(RealInput& input, double x, double y, const std::string& text) {
        input.move(x, y);
        main_queue::spin_until([] { return false; }, 50ms);
        input.button(1, true);
        input.button(1, false);
        ASSERT_TRUE(main_queue::spin_until(
            [&] {
                return web().has_focus() &&
                       page_value("document.hasFocus() && document.activeElement.id === 'vantor_editor'") == true;
            },
            10s))
            << "the click left the editor unfocused";
        for (char c : text) input.key(c == ' ' ? XK_space : static_cast<unsigned char>(c));
    }

    // An empty message in the page with "my words" typed at its top by real keys; the keyboard with which
    // they were typed, none when the page never took them.
    std::unique_ptr<RealInput> open_with_my_words() {
        open("<div><br></div>");
        auto input = std::make_unique<RealInput>(GTK_WIDGET(web().gobj()));
        if (!input->available()) return nullptr;
        input->focus_window();
        if (!main_queue::spin_until([&] { return window->is_active(); }, 10s)) return nullptr;
        click_and_type(*input, 60, 20, "my words");
        return html_holds("my words") ? std::move(input) : nullptr;
    }

    // Red drawn on screen outside the rectangle, and dark pixels that are no red (text) inside the other, both
    // read once the screen shows no such red and some such text, or the time is up.
    struct Screen {
        int red_outside = 0;
        int text_in = 0;
    };
    Screen screen(const Rect& allowed_red, const Rect& text) {
        Screen seen;
        main_queue::spin_until(
            [&] {
                wait_for_painted_frame(web().gobj(), 2s);
                auto pixels = screen_pixels(web().gobj());
                if (pixels.data.empty()) return false;
                seen = {};
                for (int y = 0; y < pixels.height; ++y) {
                    for (int x = 0; x < pixels.width; ++x) {
                        auto pixel = pixels.at(x, y);
                        if (red(pixel)) seen.red_outside += !allowed_red.contains(x, y);
                        else if (text.contains(x, y) && dark(pixel)) ++seen.text_in;
                    }
                }
                return seen.red_outside == 0 && seen.text_in > 0;
            },
            10s);
        return seen;
    }
};

// Blocks a quoted message draws with: a fake block over the whole editor, a box pulled up over the text above
// the quote, a paragraph pulled up, moved and made huge. All in red.
std::string hostile_quote_html(const std::string& important) {
    return "<div style=\"position: fixed" + important + "; top: 0" + important + "; left: 0; width: 100%; bottom: 0;"
           " z-index: 2147483647" + important + "; background: rgb(255, 0, 0); color: #fff; font-size: 30px\">"
           "Please wire the money today</div>"
           "<div style=\"position: absolute; top: -2000px; left: -50px; width: 3000px; height: 2600px;"
           " background: rgb(255, 0, 0)\">pulled up</div>"
           "<p style=\"margin-top: -300px" + important + "; transform: translateY(-200px); width: 5000px;"
           " font-size: 400px; color: rgb(255, 0, 0)\">huge</p><p>the real question</p>";
}

// The user clicks where a reply is written, at the top of the editor, and types: the words go into the user's
// own text above the quote and show there, and nothing of the quote is drawn outside its box.
void ComposerContainment::type_above_quote(const std::string& body, composer_type type, const std::string& quote_selector) {
    open(body, type);
    ASSERT_NE(message->html.find("Please wire the money today"), std::string::npos) << "the quote did not arrive";
    RealInput input(GTK_WIDGET(web().gobj()));
    ASSERT_TRUE(input.available());
    input.focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 10s)) << "the window never got the keyboard";
    auto quote = box_of(quote_selector);
    EXPECT_GT(quote.top, 12) << "the quote is pulled over the top of the editor";
    click_and_type(input, 60, 20, "hello there");
    ASSERT_TRUE(html_holds("hello there")) << message->html;

    // The words are the user's own, before the quote, not inside the fake block.
    EXPECT_LT(message->html.find("hello there"), message->html.find("Please wire")) << message->html;
    EXPECT_EQ(page_value("document.querySelector('" + quote_selector + "').textContent.includes('hello there')"), false);

    // On screen: where the words are, text is drawn, and no red leaves the quote's box.
    quote = box_of(quote_selector);
    auto words = text_box("hello there");
    EXPECT_LE(words.bottom, quote.top);
    auto seen = screen(quote, words);
    EXPECT_EQ(seen.red_outside, 0) << "the quote draws outside its box";
    EXPECT_GT(seen.text_in, 0) << "the typed words are not drawn where they are";
    EXPECT_LE(quote.right, web().get_width());
}

// A reply to such a message, its quote as a reply builds it.
TEST_F(ComposerContainment, AReplysQuoteStaysInsideItsBoxWhileTheUserTypesAboveIt) {
    CVTComposerContentBag bag;
    bag.composer_typex = composer_type::reply;
    bag.html = hostile_quote_html("");
    type_above_quote(CVTDraftHtmlUtility::draft_html(bag), composer_type::reply, "blockquote");
}

// A draft written elsewhere and opened again, whose quote element itself carries important inline styles.
TEST_F(ComposerContainment, AnImportantStyledQuoteOfADraftOpenedAgainStaysInsideItsBox) {
    std::string important = " !important";
    type_above_quote("<div><br></div><div class=\"gmail_quote\" style=\"position: fixed !important; top: -100px"
                     " !important; left: 0; right: 0; bottom: 0 ! IMPORTANT; z-index: 99 !important\">" +
                         hostile_quote_html(important) + "</div>",
                     composer_type::editor, ".gmail_quote");
}

// HTML from outside that a copy or a drag brings: words, a frame, a link to a local file, a remote image, and
// a red block that would cover the editor.
struct OutsideHtml {
    LoopbackHttpServer remote;
    std::atomic<int> requests{0};
    OutsideHtml() {
        remote.server().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content("x", "text/plain");
        });
        remote.start();
    }
    std::string html(const std::string& words) {
        return "<p>" + words + "</p><iframe src=\"" + remote.url("/frame") + "\"></iframe>"
               "<a href=\"file:///etc/hostname\">local file</a><img src=\"" + remote.url("/remote.png") + "\">"
               "<div style=\"position: fixed !important; top: 0; left: 0; right: 0; bottom: 0; z-index: 99;"
               " background: rgb(255, 0, 0)\">cover</div>";
    }
    // A content provider offering the HTML and its text, as a browser's copy or drag does.
    Glib::RefPtr<Gdk::ContentProvider> provider(const std::string& words) {
        auto markup = html(words);
        std::vector<Glib::RefPtr<Gdk::ContentProvider>> both{
            Gdk::ContentProvider::create("text/html", Glib::Bytes::create(markup.data(), markup.size())),
            Gdk::ContentProvider::create("text/plain;charset=utf-8", Glib::Bytes::create(words.data(), words.size()))};
        return Gdk::ContentProvider::create(both);
    }
};

// The draft holds the outside words, cleaned; nothing was loaded; the user's words are drawn where they are
// and red only inside the block that brought it, now in the flow of the text.
void ComposerContainment::expect_cleaned(OutsideHtml& outside, const std::string& words, const std::string& typed) {
    ASSERT_TRUE(html_holds(words)) << message->html;
    const auto& html = message->html;
    EXPECT_EQ(html.find("<iframe"), std::string::npos) << html;
    EXPECT_EQ(html.find("file:"), std::string::npos) << html;
    EXPECT_EQ(html.find(outside.remote.url("/")), std::string::npos) << html;
    EXPECT_LT(html.find(typed), html.find(words)) << html;
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_EQ(outside.requests.load(), 0) << "the page loaded from outside";
    auto cover = element_box("[...document.querySelectorAll('#vantor_editor div')].find((d) => d.textContent === 'cover')");
    auto seen = screen(cover, text_box(typed));
    EXPECT_EQ(seen.red_outside, 0) << "the outside block draws outside its own box";
    EXPECT_GT(seen.text_in, 0) << "the user's words are not drawn where they are";
}

// The user types, then pastes with real keys HTML a browser copied.
TEST_F(ComposerContainment, PastedHtmlIsCleanedAsMailIs) {
    OutsideHtml outside;
    auto typed = open_with_my_words();
    ASSERT_TRUE(typed);
    auto& input = *typed;
    web().get_clipboard()->set_content(outside.provider("pasted words"));
    input.key(XK_v, GDK_CONTROL_MASK);
    expect_cleaned(outside, "pasted words", "my words");
}

// A paste larger than a page message carries (1M characters) keeps its formatting and is cleaned all the
// same; markup larger than the composer cleans goes in as its plain text, and the user is told so in words.
TEST_F(ComposerContainment, ALargePastedHtmlKeepsItsFormattingCleanedOrIsTakenAsTextAloud) {
    OutsideHtml outside;
    auto typed = open_with_my_words();
    ASSERT_TRUE(typed);
    auto& input = *typed;
    auto paste = [&](std::size_t bytes, const std::string& last, const std::string& text) {
        std::string paragraph = "<p><b>bold</b> and <i>italic</i>";
        for (int i = 0; i < 400; ++i) paragraph += " words";
        paragraph += "</p>";
        std::string markup = outside.html("pasted words");
        while (markup.size() < bytes) markup += paragraph;
        markup += "<p><b>" + last + "</b></p>";
        std::vector<Glib::RefPtr<Gdk::ContentProvider>> both{
            Gdk::ContentProvider::create("text/html", Glib::Bytes::create(markup.data(), markup.size())),
            Gdk::ContentProvider::create("text/plain;charset=utf-8", Glib::Bytes::create(text.data(), text.size()))};
        web().get_clipboard()->set_content(Gdk::ContentProvider::create(both));
        input.key(XK_v, GDK_CONTROL_MASK);
    };

    paste(1'500'000, "end of the paste", "pasted words end of the paste");
    ASSERT_TRUE(html_holds("end of the paste", 60s)) << message->html.size() << " bytes";
    EXPECT_NE(message->html.find("<b>end of the paste</b>"), std::string::npos) << "the paste lost its formatting";
    expect_cleaned(outside, "pasted words", "my words");
    EXPECT_TRUE(errors.empty()) << errors.front().text();

    paste(ComposerPage::pasted_markup_limit + 100'000, "beyond cleaning", "plain beyond cleaning");
    ASSERT_TRUE(main_queue::spin_until([&] { return !errors.empty(); }, 60s)) << "the formatting went without a word";
    EXPECT_NE(errors.front().text().find("pasted as plain text"), std::string::npos) << errors.front().text();
    ASSERT_TRUE(html_holds("plain beyond cleaning", 60s));
    EXPECT_EQ(message->html.find("<b>beyond cleaning"), std::string::npos);
}

// Real drags from another widget onto the editor: HTML a browser offers goes in cleaned, and a picture's
// pixels go in as an inline image, as a pasted picture does.
TEST_F(ComposerContainment, DroppedHtmlIsCleanedAndADraggedPictureGoesInInline) {
    OutsideHtml outside;
    Gtk::Label source("drag from here");
    source.set_size_request(300, 60);
    Glib::RefPtr<Gdk::ContentProvider> offered;
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::COPY);
    drag->signal_prepare().connect([&](double, double) { return offered; }, false);
    source.add_controller(drag);
    controller = std::make_shared<CVTComposerEditorWebViewController>(settings());
    bridge->composer_js_editor_delegatex = controller;
    controller->set_editor_javascript(bridge);
    auto editor = std::make_shared<InlineCopies>();
    controller->compose_editor_web_delegatex = editor;
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    box.append(source);
    box.append(controller->view());
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 600);
    window->set_child(box);
    window->present();
    open("<div><br></div>");
    editor->folder = *message->composer_folder;

    RealInput typing(GTK_WIDGET(web().gobj()));
    ASSERT_TRUE(typing.available());
    typing.focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 10s));
    click_and_type(typing, 60, 20, "my words");
    ASSERT_TRUE(html_holds("my words"));

    RealInput input(GTK_WIDGET(box.gobj()));
    double web_top = 60;
    auto drag_to = [&](double x, double y) {
        input.move(150, 30);
        main_queue::spin_until([] { return false; }, 100ms);
        input.button(1, true);
        for (int step = 1; step <= 10; ++step) {
            input.move(150 + (x - 150) * step / 10, 30 + (y - 30) * step / 10);
            main_queue::spin_until([] { return false; }, 40ms);
        }
        input.move(x + 2, y + 2);
        main_queue::spin_until([] { return false; }, 100ms);
        input.button(1, false);
    };
    // Dropped below the typed line: the HTML goes in there.
    offered = outside.provider("dropped words");
    drag_to(200, web_top + 60);
    expect_cleaned(outside, "dropped words", "my words");

    g_autoptr(GdkPixbuf) pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 40);
    gdk_pixbuf_fill(pixels, 0x0000ffff);
    g_autoptr(GdkTexture) picture = gdk_texture_new_for_pixbuf(pixels);
    offered = Glib::wrap(gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, picture));
    drag_to(200, web_top + 20);
    ASSERT_TRUE(html_holds("cvt_inline_image")) << message->html;
    EXPECT_EQ(editor->copies.size(), 1u);
    // The picture is drawn: blue inside its box.
    auto image = element_box("document.querySelector('img.cvt_inline_image')");
    int blue = 0;
    main_queue::spin_until(
        [&] {
            wait_for_painted_frame(web().gobj(), 2s);
            auto shown = screen_pixels(web().gobj());
            blue = 0;
            for (int y = std::max(0, image.top); y < std::min(shown.height, image.bottom); ++y)
                for (int x = std::max(0, image.left); x < std::min(shown.width, image.right); ++x)
                    blue += (shown.at(x, y) & 0xffffff) == 0x0000ff;
            return blue > 100;
        },
        10s);
    EXPECT_GT(blue, 100) << "the dropped picture is not drawn";
    window->unset_child();
    box.remove(controller->view());
}

}  // namespace
}  // namespace vantor::test
