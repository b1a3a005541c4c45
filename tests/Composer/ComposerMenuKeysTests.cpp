// A composer window's menu bar with the keyboard alone, through real X keys: F10 opens its first menu, the
// arrows move through the menus and their items, Return runs an item and Escape closes the menu, and then the
// keyboard is where it was (or where the item put it).
#include "ComposerWindowsFixture.h"
#include "RegisteredApplication.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

class ComposerMenuKeys : public test::ComposerWindows {
protected:
    std::shared_ptr<CVTAppMenu> menu;

    void SetUp() override {
        ComposerWindows::SetUp();
        // The application's menu bar, which every composer window shows as its own.
        menu = CVTAppMenu::create(std::make_shared<UndoManager>());
        test::registered_application("org.vantor.tests.composer.menus")->set_menubar(menu->main_menu);
    }

    // The text of the widget with the keyboard (a menu item's label), or "".
    static std::string focused_text(Gtk::Window& window) {
        auto* widget = window.get_focus() ? GTK_WIDGET(window.get_focus()->gobj()) : nullptr;
        if (!widget || !g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text")) return {};
        g_autofree gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        return text ? text : "";
    }
    static std::string focus_name(Gtk::Window& window) {
        return window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj()) : "none";
    }
};

TEST_F(ComposerMenuKeys, F10TheArrowsReturnAndEscapeWorkTheMenuBar) {
    mailbox("composer-menus");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    Gtk::Window& window = *composer->window();
    auto* root = GTK_WIDGET(window.gobj());
    auto& subject = composer->recipients().subject_recipients.field_subject;
    auto& to = composer->recipients().token_row(recipient_type::to).field_token;
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    Gtk::Widget& toolbar = composer->toolbar()->view();
    ASSERT_TRUE(main_queue::spin_until([&] { return subject.get_width() > 0 && to.get_width() > 0; }, 30s));

    struct Case {
        const char* name;
        Gtk::Widget* start;  // where the keyboard is when F10 is pressed
        const char* menu;    // the menu Right reaches from the first, whose item Return runs; none: Escape
        const char* item;
        Gtk::Widget* ends;   // where the keyboard is once the menu closed
    };
    const Case cases[] = {
        {"Escape from the subject", &subject, nullptr, nullptr, &subject},
        {"Escape from a recipient row", &to, nullptr, nullptr, &to},
        {"Escape from the body", &web, nullptr, nullptr, &web},
        {"Go to Toolbar from the body", &web, "Edit", "Go to Toolbar", &toolbar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click(*c.start, c.start == &web ? 60.0 : c.start->get_width() - 20.0, c.start == &web ? 30.0 : c.start->get_height() / 2.0);
        ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, *c.start); }, 10s)) << focus_name(window);
        test::RealInput input(GTK_WIDGET(c.start->gobj()));
        input.key(GDK_KEY_F10);
        ASSERT_TRUE(test::still_menu_item(root, "Quit", 30s)) << "F10 opened no menu; keyboard on " << focus_name(window);
        if (c.menu) {
            // Right moves to the next menu, Down through its items.
            input.key(GDK_KEY_Right);
            ASSERT_TRUE(test::still_menu_item(root, c.item, 30s)) << "Right did not reach " << c.menu;
            for (int down = 0; down < 20 && focused_text(window) != c.item; ++down) {
                auto was = focused_text(window);
                input.key(GDK_KEY_Down);
                main_queue::spin_until([&] { return focused_text(window) != was; }, 5s);
            }
            ASSERT_EQ(focused_text(window), c.item);
            input.key(GDK_KEY_Return);
        } else {
            input.key(GDK_KEY_Escape);
        }
        EXPECT_TRUE(main_queue::spin_until([&] { return !test::shown_menu_item(root, "Quit") && focused(composer, *c.ends); }, 10s))
            << "keyboard on " << focus_name(window);
        EXPECT_TRUE(window.get_visible());
    }

    // The keys then reach the field they came back to: typed text lands in the subject.
    click(subject, subject.get_width() - 20.0, subject.get_height() / 2.0);
    ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, subject); }, 10s));
    test::RealInput(GTK_WIDGET(subject.gobj())).key(GDK_KEY_F10);
    ASSERT_TRUE(test::still_menu_item(root, "Quit", 30s));
    test::RealInput(GTK_WIDGET(subject.gobj())).key(GDK_KEY_Escape);
    ASSERT_TRUE(main_queue::spin_until([&] { return !test::shown_menu_item(root, "Quit") && focused(composer, subject); }, 10s));
    type(subject, "Plans");
    EXPECT_TRUE(main_queue::spin_until([&] { return subject.get_text() == "Plans"; }, 10s)) << subject.get_text();
    close_window(composer);
}

}  // namespace
}  // namespace vantor
