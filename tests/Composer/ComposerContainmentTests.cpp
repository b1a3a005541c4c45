// Outside HTML in the composer's page, as the user meets it: a quoted message's styles stay inside the quote's
// box, so real keys typed at the top of the editor land in the user's own text and show there.
#include <X11/keysym.h>

#include "ComposerPageFixture.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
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

class ComposerContainment : public ComposerPageTest {
protected:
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

}  // namespace
}  // namespace vantor::test
