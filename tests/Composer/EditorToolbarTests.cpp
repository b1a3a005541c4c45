// The editor toolbar under Xvfb: its two layouts as drawn, the stored expanded flag, the commands each control
// hands to the page, the controls following the page's selection, and the link sheet with its address rules.
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

#include "ComposerToolsSupport.h"
#include "../support/MenuWidgets.h"
#include "../support/RenderCapture.h"
#include "../support/TempHome.h"
#include "Composer/Toolbar/CVTComposerEditorToolbarLinkViewController.h"
#include "Composer/Toolbar/LinkAddress.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/Foundation/UserDefaults.h"

namespace vantor::test {
namespace {

namespace cmd = toolbar_command;

// The smallest message the toolbar accepts. Only `signature` can be varied; the other answers are
// fixed and setting recipients does nothing.
class TestMessage : public CVTComposerMessageProtocol {
public:
    bool signature = false;
    std::vector<CVTComposerAddress> recipients(recipient_type) const override { return {}; }
    void set_recipients(recipient_type, std::vector<CVTComposerAddress>) override {}
    bool is_signature() const override { return signature; }
    bool can_send_and_archive() const override { return false; }
    bool has_recipients() const override { return false; }
};

// One page, message and defaults file serve every toolbar a test makes, so a second toolbar sees
// what the first one stored. Members are built in this order and destroyed in reverse: GTK is
// ready first, and the folder outlives the defaults file in it.
struct ToolbarFixture {
    GtkReady gtk;
    TempDir dir;
    // A new file for each test, so the expanded flag starts out unset and the toolbar opens with
    // its basic set.
    UserDefaults defaults{dir.path() / "defaults.ini"};
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::shared_ptr<TestMessage> message = std::make_shared<TestMessage>();

    // Set the stored flag and message->signature before calling this, since the toolbar gets its
    // defaults and its message here.
    std::unique_ptr<CVTComposerEditorToolbarViewController> make_toolbar() {
        auto toolbar = std::make_unique<CVTComposerEditorToolbarViewController>(&defaults);
        toolbar->composer_editor_toolbar_delegatex = page;
        toolbar->set_composer_message(message);
        return toolbar;
    }
};

// The x of every control in the extended set, in screen order, and the basic set's three.
const std::vector<double> extended_x{71, 81, 91, 111, 131, 221, 231, 271, 281, 301, 321,
                                     341, 351, 371, 391, 401, 421, 441, 451, 471, 491};

// What is drawn: shown controls where their frames say, collapsed ones not at all.
void expect_drawn(CVTComposerEditorToolbarViewController& toolbar, const std::vector<std::string_view>& shown,
                  const std::vector<double>& xs) {
    // One cursor walks `shown` alongside the toolbar's own button order, so `shown` must be in
    // that order. Matching by position rather than by name is needed because spacer occurs several
    // times.
    std::size_t next = 0;
    for (auto& button : toolbar.toolbar_buttons()) {
        auto& widget = button->widget();
        bool expected = next < shown.size() && button->btn_command() == shown[next];
        if (!expected) {
            // A button that is not the next one expected has to be unmapped, and it leaves the
            // cursor where it is.
            EXPECT_FALSE(widget.get_mapped()) << button->btn_command() << " is drawn";
            continue;
        }
        ASSERT_TRUE(widget.get_mapped()) << button->btn_command();
        auto rect = bounds_in(widget, toolbar.view());
        EXPECT_DOUBLE_EQ(rect.origin.x, xs[next]) << button->btn_command();
        // Positions are measured from the toolbar's top: the colour well sits at 6, the font and
        // size pop-ups at -5 and the rest at -4, so the last two begin above that edge.
        double y = button->btn_command() == cmd::fore_color ? 6 : (button->btn_command() == cmd::font_name || button->btn_command() == cmd::font_size) ? -5 : -4;
        EXPECT_DOUBLE_EQ(rect.origin.y, y) << button->btn_command();
        ++next;
    }
    // Catches commands that were expected but not found: with three expected and two matched, the
    // cursor stops at 2.
    EXPECT_EQ(next, shown.size());
}

TEST(EditorToolbar, StartsBasicSlidesToTheExtendedSetAndKeepsTheChoice) {
    ToolbarFixture f;
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    expect_drawn(*toolbar, CVTComposerEditorToolbarViewController::basic_commands(), {71, 91, 111});
    EXPECT_DOUBLE_EQ(bounds_in(toolbar->expand_btn(), toolbar->view()).origin.x, 26);

    click(toolbar->expand_btn());
    // The start of the slide is awaited first; otherwise the wait for its end could pass before
    // the slide had begun.
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar->is_animating(); }, 5s));
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(main_queue::spin_until([&] { return !toolbar->is_animating(); }, 5s));
    // The clock starts only after the slide was noticed, so the measured time is a little shorter
    // than the real one and 150 ms is a lower bound.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);  // it slides rather than jumps
    HostWindow::settle();
    expect_drawn(*toolbar, CVTComposerEditorToolbarViewController::extended_commands(), extended_x);
    EXPECT_EQ(f.defaults.integer_for_key("toolbar_expanded_key"), 1);
    // Expanding is the toolbar's own affair, and the page must not receive a command for it.
    EXPECT_TRUE(f.page->calls.empty());

    // The next composer opens expanded, without a slide.
    auto next = f.make_toolbar();
    // Checked straight after construction, before the main loop runs, so a slide started by the
    // stored flag would show here.
    EXPECT_FALSE(next->is_animating());
    HostWindow second(next->view());
    expect_drawn(*next, CVTComposerEditorToolbarViewController::extended_commands(), extended_x);

    click(next->expand_btn());
    ASSERT_TRUE(main_queue::spin_until([&] { return next->is_animating(); }, 5s));
    ASSERT_TRUE(main_queue::spin_until([&] { return !next->is_animating(); }, 5s));
    HostWindow::settle();
    expect_drawn(*next, CVTComposerEditorToolbarViewController::basic_commands(), {71, 91, 111});
    // Collapsing writes 0 over the stored 1, so the choice is kept in both directions.
    EXPECT_EQ(f.defaults.integer_for_key("toolbar_expanded_key"), 0);
}

TEST(EditorToolbar, SignatureModeDropsAttachAndListsAndStartsFurtherLeft) {
    ToolbarFixture f;
    // Stored before the toolbar is made, so it opens expanded and no slide has to be waited for.
    f.defaults.set("toolbar_expanded_key", 1LL);
    f.message->signature = true;
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    // Without the signature the button sits at 26. The controls move left by the same 26, so the
    // first goes from 71 to 45.
    EXPECT_DOUBLE_EQ(bounds_in(toolbar->expand_btn(), toolbar->view()).origin.x, 0);
    std::vector<std::string_view> shown;
    // Dropping three of 21 leaves 18. Past the two lists, each 20 wide, the shift grows from 26 to
    // 66: the spacer at 441 moves to 375 and the control at 451 to 385. Attach, the last one at
    // 491, leaves no gap.
    for (auto c : CVTComposerEditorToolbarViewController::extended_commands())
        if (c != cmd::attach_file && c != cmd::insert_ordered_list && c != cmd::insert_unordered_list) shown.push_back(c);
    // Both spacers around the lists remain, side by side at 365 and 375.
    expect_drawn(*toolbar, shown, {45, 55, 65, 85, 105, 195, 205, 245, 255, 275, 295, 315, 325, 345, 365, 375, 385, 405});
    // Spacers share one command, so frame_of takes a number to tell which of them is meant.
    EXPECT_DOUBLE_EQ(toolbar->frame_of(cmd::spacer, 4).x, 365);
    EXPECT_DOUBLE_EQ(toolbar->frame_of(cmd::spacer, 5).x, 375);
}

// Depth-first search that tests the widget itself first, so it works on a plain label as well as
// on a button that wraps one. Null when there is no label.
Gtk::Label* label_inside(Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (auto* label = label_inside(*child)) return label;
    return nullptr;
}

Gtk::ListBox* list_of_popup(Gtk::Widget& button) {
    // The cast to a reference throws if the control is not a menu button. The popover holds its
    // content while closed, so callers need not open it first.
    auto* popover = dynamic_cast<Gtk::MenuButton&>(button).get_popover();
    // A std::function, because a lambda held in an auto variable cannot call itself by name.
    std::function<Gtk::ListBox*(Gtk::Widget&)> find = [&](Gtk::Widget& w) -> Gtk::ListBox* {
        if (auto* list = dynamic_cast<Gtk::ListBox*>(&w)) return list;
        for (auto* child = w.get_first_child(); child; child = child->get_next_sibling())
            if (auto* list = find(*child)) return list;
        return nullptr;
    };
    return popover ? find(*popover) : nullptr;
}

TEST(EditorToolbar, EachControlSendsItsPageCommand) {
    ToolbarFixture f;
    f.defaults.set("toolbar_expanded_key", 1LL);
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());

    for (auto command : {cmd::bold, cmd::italic, cmd::justify_center, cmd::outdent, cmd::insert_unordered_list}) {
        f.page->calls.clear();
        click(toolbar->button_for_command(command)->widget());
        // The call is awaited because it may reach the page only after the main loop has run.
        ASSERT_TRUE(f.page->wait_for(1)) << command;
        EXPECT_EQ(f.page->calls[0].command, command);
        // Plain commands carry an empty object, not null, as their arguments.
        EXPECT_EQ(f.page->calls[0].arguments, nlohmann::json::object()) << command;
    }

    // The size pop-up: its list opens on a click and the chosen row sends the size in pixels.
    f.page->calls.clear();
    auto& size = toolbar->button_for_command(cmd::font_size)->widget();
    click(size);
    auto* sizes = list_of_popup(size);
    ASSERT_TRUE(sizes);
    ASSERT_TRUE(main_queue::spin_until([&] { return sizes->get_mapped(); }, 5s));
    // The rows 0 to 9 hold the sizes 9 to 18, so index 10 is the first one after the gap.
    sizes->get_row_at_index(10)->activate();  // 9, 10 ... 18, 24
    ASSERT_TRUE(f.page->wait_for(1));
    EXPECT_EQ(f.page->calls[0].command, "style_with_css");
    EXPECT_EQ(f.page->calls[0].arguments, (nlohmann::json{{"size", 24}}));
    // The label shows the choice at once; this page only records calls and reports no selection
    // back.
    EXPECT_EQ(std::string(label_inside(size)->get_text()), "24");

    f.page->calls.clear();
    auto& font = toolbar->button_for_command(cmd::font_name)->widget();
    auto* families = list_of_popup(font);
    ASSERT_TRUE(families && families->get_row_at_index(0));
    // Installed fonts differ between machines, so the expected family is read from the first row
    // instead of being written here.
    auto family = label_inside(*families->get_row_at_index(0))->get_text();
    families->get_row_at_index(0)->activate();
    ASSERT_TRUE(f.page->wait_for(1));
    EXPECT_EQ(f.page->calls[0].arguments, (nlohmann::json{{"font", std::string(family)}}));

    // The colour menu's red entry, formatted as the page reads colours.
    f.page->calls.clear();
    auto& well = toolbar->button_for_command(cmd::fore_color)->widget();
    click(well);
    auto* menu = dynamic_cast<Gtk::PopoverMenu*>(well.get_first_child());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(main_queue::spin_until([&] { return menu->get_mapped(); }, 5s));
    // Closed by hand, then the entry's action is run directly with its index. The menu must be
    // down before the disabled check at the end, which would otherwise see the one opened here.
    menu->popdown();
    well.activate_action("well.color", Glib::Variant<int>::create(2));
    ASSERT_TRUE(f.page->wait_for(1));
    // The page gets the alpha with two decimals, so the whole string has to match.
    EXPECT_EQ(f.page->calls[0].arguments, (nlohmann::json{{"color", "rgba(255,0,0,1.00)"}}));

    // A disabled well opens no menu.
    toolbar->set_buttons_enabled(false);
    HostWindow::settle();
    click(well);
    // Gives a menu that should not open the time to appear before the check below.
    HostWindow::settle();
    EXPECT_FALSE(menu->get_mapped());
}

// The colour drawn at the widget's middle, once the window draws it (a busy machine may not have laid the window
// out yet when asked); 0xff000000 when it never does.
uint32_t drawn_colour(Gtk::Window& window, Gtk::Widget& widget) {
    // The start value has its top byte set, while colours read below are cut to 24 bits, so a
    // window that is never drawn cannot match an expected colour, not even black at 0x000000.
    uint32_t colour = 0xff000000u;
    main_queue::spin_until([&] {
        auto pixels = snapshot_window(window.gobj());
        auto rect = bounds_in(widget, window);
        int x = int(rect.origin.x + rect.size.width / 2), y = int(rect.origin.y + rect.size.height / 2);
        // A widget without a size, or a middle outside the picture, means the layout is not
        // finished, and the next turn takes a new snapshot.
        if (rect.size.width <= 0 || x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return false;
        // Drops the alpha byte: 0xffff0000 becomes 0xff0000, the form used in the table of
        // expected colours.
        colour = pixels.at(x, y) & 0xffffffu;
        return true;
    }, 10s);
    return colour;
}

TEST(EditorToolbar, ControlsFollowTheSelectionState) {
    ToolbarFixture f;
    f.defaults.set("toolbar_expanded_key", 1LL);
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    auto& bold = dynamic_cast<Gtk::ToggleButton&>(toolbar->button_for_command(cmd::bold)->widget());
    auto& size = toolbar->button_for_command(cmd::font_size)->widget();
    auto& font = toolbar->button_for_command(cmd::font_name)->widget();
    auto& well = toolbar->button_for_command(cmd::fore_color)->widget();
    auto* families = list_of_popup(font);
    ASSERT_TRUE(families && families->get_row_at_index(0));
    std::string family = label_inside(*families->get_row_at_index(0))->get_text();
    // The family in capitals, to show that names are matched without regard to case and that the
    // label keeps the list's own spelling.
    std::string shouted = family;
    for (auto& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));

    // The steps run in order on one toolbar, so a value that is missing or ignored shows what the
    // step before left. In the second, bold "0" is a string and 20 is not a listed size, so bold
    // stays on and the size stays 13. In the third, "blue" is not a form the well reads, and it
    // draws black.
    const struct {
        nlohmann::json state;
        bool bold;
        std::string size, font;
        uint32_t colour;
    } steps[] = {
        {{{"bold", 1}, {"fontSizePx", 13}, {"fontName", shouted}, {"foreColor", "rgb(255, 0, 0)"}}, true, "13", family, 0xff0000},
        {{{"bold", "0"}, {"fontSizePx", 20}, {"foreColor", "rgba(0,0,255,1)"}}, true, "13", family, 0x0000ff},  // wrong type, not listed
        {{{"bold", 0}, {"fontSizePx", 96}, {"foreColor", "blue"}}, false, "96", family, 0x000000},
        {nlohmann::json::object(), false, "96", family, 0x000000},
    };
    for (const auto& step : steps) {
        // Called directly with what the page would report, so no page has to run.
        toolbar->apply_selection_state(step.state);
        HostWindow::settle();
        EXPECT_EQ(bold.get_active(), step.bold) << step.state;
        EXPECT_EQ(std::string(label_inside(size)->get_text()), step.size) << step.state;
        EXPECT_EQ(std::string(label_inside(font)->get_text()), step.font) << step.state;
        // The well has no text to read, so its colour is taken from the drawn pixels.
        EXPECT_EQ(drawn_colour(host.window, well), step.colour) << step.state;
    }
    EXPECT_TRUE(f.page->calls.empty());  // showing the state sends nothing
}

// Every control says in words what it does, and the font pop-up names a font before and after the page's
// default stack (whose first name no desktop has) arrives.
TEST(EditorToolbar, ControlsShowWordsAndTheFontIsNeverBlank) {
    ToolbarFixture f;
    f.defaults.set("toolbar_expanded_key", 1LL);
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    // Accepts a capital first letter followed by letters, spaces and commas: "Insert Image"
    // passes, while "insert_image" fails on its first letter and on the underscore.
    auto words = [](const std::string& tip) {
        return !tip.empty() && std::isupper(static_cast<unsigned char>(tip[0])) &&
               std::all_of(tip.begin(), tip.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == ','; });
    };
    for (auto& button : toolbar->toolbar_buttons()) {
        // Spacers are in the button list but do nothing, so they need no words.
        if (button->btn_command() == cmd::spacer) continue;
        std::string tip = button->widget().get_tooltip_text();
        EXPECT_TRUE(words(tip)) << button->btn_command() << ": \"" << tip << "\"";
        EXPECT_NE(tip, std::string(button->btn_command()));
    }
    EXPECT_TRUE(words(toolbar->expand_btn().get_tooltip_text()));
    auto& font = toolbar->button_for_command(cmd::font_name)->widget();
    auto& size = toolbar->button_for_command(cmd::font_size)->widget();
    // Checked before any selection state arrives, when the labels have only the toolbar's own
    // starting values.
    EXPECT_FALSE(std::string(label_inside(font)->get_text()).empty());
    EXPECT_FALSE(std::string(label_inside(size)->get_text()).empty());
    toolbar->apply_selection_state({{"fontSizePx", 14}, {"fontName", "-apple-system"}});
    HostWindow::settle();
    // A name that is not in the font list still has to give readable text, so this one appears as
    // "Default".
    EXPECT_EQ(std::string(label_inside(font)->get_text()), "Default");
    EXPECT_EQ(std::string(label_inside(size)->get_text()), "14");
}

// The panels answer as the test says: the image and attach commands then reach the page delegate.
TEST(EditorToolbar, ImageAndAttachPanelsHandTheirFilesToTheEditor) {
    ToolbarFixture f;
    f.defaults.set("toolbar_expanded_key", 1LL);
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    std::vector<ToolbarFilePanel> asked;
    std::vector<std::filesystem::path> answer;
    // Stands in for the file chooser: it records the request and answers from the main queue,
    // after the click handler has returned, as a real dialog would. The paths are copied when
    // asked, so changing `answer` later does not alter a reply already queued.
    toolbar->run_file_panel = [&](Gtk::Window* parent, const ToolbarFilePanel& panel, auto done) {
        EXPECT_EQ(parent, &host.window);
        asked.push_back(panel);
        main_queue::async([done, answer] { done(answer); });
    };

    click(toolbar->button_for_command(cmd::insert_image)->widget());  // cancelled
    ASSERT_TRUE(main_queue::spin_until([&] { return asked.size() == 1; }, 5s));
    // An empty answer counts as cancelled. The extra turns of the loop would let a wrongly sent
    // insert_image arrive before the calls are counted.
    HostWindow::settle();
    ASSERT_EQ(f.page->calls.size(), 1u);
    // The selection is backed up whether or not a file is chosen, so a cancelled panel still
    // leaves this one call.
    EXPECT_EQ(f.page->calls[0].command, "backup_range");
    EXPECT_FALSE(asked[0].multiple);
    EXPECT_NE(std::find(asked[0].suffixes.begin(), asked[0].suffixes.end(), "png"), asked[0].suffixes.end());

    answer = {"/pictures/a.png", "/pictures/b.png"};
    click(toolbar->button_for_command(cmd::insert_image)->widget());
    // The list was not cleared: one call from the cancelled panel plus a backup and an insert from
    // this one make three.
    ASSERT_TRUE(f.page->wait_for(3));
    EXPECT_EQ(f.page->calls[1].command, "backup_range");
    EXPECT_EQ(f.page->calls[2].command, "insert_image");
    // The panel allows one file, and of the two paths in the answer only the first is used.
    EXPECT_EQ(f.page->calls[2].arguments, (nlohmann::json{{"insert_image", "/pictures/a.png"}}));

    f.page->calls.clear();
    click(toolbar->button_for_command(cmd::attach_file)->widget());
    // Attaching puts nothing at the caret and sends a single command, with no backup_range before
    // it.
    ASSERT_TRUE(f.page->wait_for(1));
    EXPECT_TRUE(asked.back().multiple);
    // An empty suffix list means no filter, so files of every type can be attached.
    EXPECT_TRUE(asked.back().suffixes.empty());
    EXPECT_EQ(f.page->calls[0].command, "attach_file");
    EXPECT_EQ(f.page->calls[0].arguments, (nlohmann::json{{"attach_file", {"/pictures/a.png", "/pictures/b.png"}}}));
    EXPECT_FALSE(asked.back().select_folder);

    // The chooser picks files or folders, not both: a right click on attach offers a folder panel, whose
    // folders are attached as the files are.
    f.page->calls.clear();
    answer = {"/pictures/holiday"};
    // Button 3 is the secondary mouse button; the same control with the primary one opened the
    // file panel above.
    click(toolbar->button_for_command(cmd::attach_file)->widget(), 3);
    auto* menu = GTK_WIDGET(toolbar->attach_menu().gobj());
    auto* folder = still_menu_item(menu, "Attach Folder\u2026", 10s);
    ASSERT_TRUE(folder) << "no menu on a right click";
    ASSERT_TRUE(shown_menu_item(menu, "Attach Files\u2026"));
    graphene_rect_t at{};
    ASSERT_TRUE(gtk_widget_compute_bounds(folder, menu, &at));
    // A mapped item could still be blank, so more than 20 dark pixels inside its bounds are
    // required as proof that its words are drawn.
    EXPECT_GT(snapshot_widget(menu).count_dark_in(int(at.origin.x), int(at.origin.y), int(at.size.width), int(at.size.height)), 20);
    click_middle(folder);
    ASSERT_TRUE(f.page->wait_for(1));
    EXPECT_TRUE(asked.back().select_folder);
    EXPECT_TRUE(asked.back().multiple);
    // Folders travel under the same command and key as files, so the page's side needs no case of
    // its own here.
    EXPECT_EQ(f.page->calls[0].arguments, (nlohmann::json{{"attach_file", {"/pictures/holiday"}}}));
}

// The toolbar's link_sheet is only locked, not owned. The strong reference returned keeps the
// sheet's controller alive after it closes, so tests can ask whether it is still visible. Null
// when there is no sheet in time.
std::shared_ptr<CVTComposerEditorToolbarLinkViewController> wait_for_sheet(CVTComposerEditorToolbarViewController& toolbar) {
    std::shared_ptr<CVTComposerEditorToolbarLinkViewController> sheet;
    main_queue::spin_until([&] { return (sheet = toolbar.link_sheet.lock()) && sheet->link_field().get_mapped(); }, 10s);
    return sheet;
}

void press(Gtk::Widget& widget, unsigned long keysym) {
    RealInput input(widget.gobj());
    ASSERT_TRUE(input.available());
    input.key(keysym);
}

TEST(LinkSheet, OpensWithTheLinkAtTheSelectionAndInsertsACheckedAddressAfterItCloses) {
    ToolbarFixture f;
    auto toolbar = f.make_toolbar();
    HostWindow host(toolbar->view());
    // The href last reported by the page is what the sheet will be filled with, so it is set
    // before the click.
    toolbar->apply_selection_state({{"anchorHref", "https://old.example/page"}});
    click(toolbar->button_for_command(cmd::insert_link)->widget());
    auto sheet = wait_for_sheet(*toolbar);
    ASSERT_TRUE(sheet);
    // The selection is backed up as the sheet opens, before the sheet's field takes the focus.
    ASSERT_EQ(f.page->calls.size(), 1u);
    EXPECT_EQ(f.page->calls[0].command, "backup_range");
    EXPECT_EQ(std::string(sheet->link_field().get_text()), "https://old.example/page");
    EXPECT_TRUE(sheet->sheet().get_modal());
    EXPECT_EQ(sheet->sheet().get_transient_for(), &host.window);

    // A refused scheme keeps the sheet open with the reason; a missing one becomes https.
    sheet->link_field().set_text("javascript:alert(1)");
    press(sheet->link_field(), XK_Return);
    ASSERT_TRUE(main_queue::spin_until([&] { return sheet->message_label().get_mapped(); }, 5s));
    // The reason names the refused scheme, so the user can see which part was not accepted.
    EXPECT_NE(std::string(sheet->message_label().get_text()).find("javascript:"), std::string::npos);
    EXPECT_TRUE(sheet->sheet().get_visible());

    sheet->link_field().set_text("example.com/news");
    press(sheet->link_field(), XK_Return);
    ASSERT_TRUE(main_queue::spin_until([&] { return !sheet->sheet().get_visible(); }, 5s));
    auto closed = std::chrono::steady_clock::now();
    // The page is still untouched at the moment the sheet is hidden; the insert follows after a
    // pause.
    EXPECT_EQ(f.page->calls.size(), 1u);  // not before the sheet has gone
    ASSERT_TRUE(f.page->wait_for(2));
    // The clock starts when the hidden sheet is noticed, a little after it really went, so 350 ms
    // is a lower bound for the pause.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, 350ms);
    EXPECT_EQ(f.page->calls[1].command, "insert_link");
    EXPECT_EQ(f.page->calls[1].arguments, (nlohmann::json{{"link", "https://example.com/news"}}));

    // Without a link at the selection the field starts empty; Escape and an empty OK insert nothing.
    toolbar->apply_selection_state({{"anchorHref", 7}});
    // The first round cancels with Escape and the second confirms an empty field. The href just
    // set to the number 7 is not a string and is taken as no link.
    for (bool escape : {true, false}) {
        f.page->calls.clear();
        click(toolbar->button_for_command(cmd::insert_link)->widget());
        auto next = wait_for_sheet(*toolbar);
        // Each opening makes a new sheet. The old one is still held here, so its address cannot be
        // reused and the comparison means something.
        ASSERT_TRUE(next && next != sheet);
        EXPECT_EQ(std::string(next->link_field().get_text()), "");
        EXPECT_EQ(std::string(next->link_field().get_placeholder_text()), "https://www.example.com");
        if (escape) press(next->link_field(), XK_Escape);
        else click(next->ok_button());
        ASSERT_TRUE(main_queue::spin_until([&] { return !next->sheet().get_visible(); }, 5s));
        // Waits 700 ms, twice the pause required above, so a wrongly queued insert_link would have
        // arrived before the calls are counted.
        auto until = std::chrono::steady_clock::now() + 700ms;
        main_queue::spin_until([&] { return std::chrono::steady_clock::now() > until; }, 2s);
        ASSERT_EQ(f.page->calls.size(), 1u) << escape;
        EXPECT_EQ(f.page->calls[0].command, "backup_range");
        // The second round is then compared with the sheet of the first, not with the one opened
        // at the top.
        sheet = next;
    }
}

TEST(LinkSheet, OnlyWebAndMailAddressesBecomeLinks) {
    const struct {
        const char* typed;
        const char* link;  // nullptr: refused
    } cases[] = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"HTTP://Example.com", "http://Example.com"},
        {"  mailto:ann@example.com?subject=Hi  ", "mailto:ann@example.com?subject=Hi"},
        {"example.com", "https://example.com"},
        {"www.example.com:8080/x", "https://www.example.com:8080/x"},
        {"//example.com/x", "https://example.com/x"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {"java\tscript:alert(1)", nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr},
        {"file:///etc/passwd", nullptr},
        {"vbscript:msgbox", nullptr},
        {"ftp://example.com", nullptr},
        {"http:example.com", nullptr},
        {"https://", nullptr},
        {"https:///etc/passwd", nullptr},
        {"mailto:", nullptr},
        {"/etc/passwd", nullptr},
        {"a b", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        auto link = link_address(c.typed);
        if (c.link) {
            // error() may be read only when there is no link; the streamed part runs only if the
            // check fails, which is exactly that case.
            ASSERT_TRUE(link.has_value()) << c.typed << ": " << link.error();
            EXPECT_EQ(*link, c.link) << c.typed;
        } else {
            EXPECT_FALSE(link.has_value()) << c.typed << " -> " << link.value_or("");
            // EXPECT does not stop the test, so an address accepted by mistake can get here and
            // has no error to read.
            if (!link) {
                // The sheet shows a reason when it refuses an address, so each refusal must bring
                // some text.
                EXPECT_FALSE(link.error().empty());
            }
        }
    }
}

}  // namespace
}  // namespace vantor::test
