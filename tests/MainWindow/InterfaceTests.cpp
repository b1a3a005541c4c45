// The interface command dispatcher over fake panes: which pane each command reaches, the previous-row rule of
// the list, the clipboard, showing a message's files and commands without their pane.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <fstream>

#include "AccountsTestEnvironment.h"
#include "LogCapture.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Interface/CVTInterface.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "ShownAlert.h"
#include "TableFixture.h"

namespace vantor {

using namespace std::chrono_literals;

// One log shared by the fake panes, so the order of calls across panes can be checked as well, as
// with "space" from the reader followed by "next" from the list.
struct PaneLog {
    std::vector<std::string> calls;
};

struct FakeWebView : CVTDetailWebViewProtocol {
    PaneLog& log;
    explicit FakeWebView(PaneLog& l) : log(l) {}
    void wk_show_render() override { log.calls.push_back("render"); }
    // The brackets make an empty identifier visible in the log, as "content []".
    void wk_show_message_content(const std::string& zguid) override { log.calls.push_back("content [" + zguid + "]"); }
};

struct FakeReader : CVTBodyViewControllerProtocol {
    PaneLog& log;
    // Built from the log reference, which must therefore stay declared above it: members are
    // initialised in the order of their declaration.
    FakeWebView web{log};
    std::shared_ptr<CVTThread> thread;
    std::shared_ptr<CVTMessage> message;
    // What spacebar reports to its caller: true for a page already at its end, false for one that
    // could still scroll.
    bool page_at_end = true;
    explicit FakeReader(PaneLog& l) : log(l) {}
    void expand_thread(bool hide) override { log.calls.push_back(std::string("expand ") + (hide ? "hide" : "keep")); }
    void toggle_quote() override { log.calls.push_back("quote"); }
    void toggle_single_thread_message() override { log.calls.push_back("single"); }
    void select_thread_message(int offset) override { log.calls.push_back("select " + std::to_string(offset)); }
    void show_render_folder() override { log.calls.push_back("render folder"); }
    // Answers before returning, so whatever the dispatcher does with the answer is in the log by
    // the time run() copies it.
    void spacebar(std::function<void(bool)> done) override {
        log.calls.push_back("space");
        done(page_at_end);
    }
    // Logs the target folder, or "downloads" when the command names none; the thread is not
    // recorded.
    void save_all_attachments(const std::shared_ptr<CVTThread>&, const std::optional<std::filesystem::path>& to) override {
        log.calls.push_back(std::string("save ") + (to ? to->string() : "downloads"));
    }
    std::shared_ptr<CVTThread> last_thread() override { return thread; }
    std::shared_ptr<CVTMessage> selected_messagex() override { return message; }
    CVTDetailWebViewProtocol* my_web_view_current() override { return &web; }
};

struct FakeList : CVTMessageViewControllerProtocol {
    PaneLog& log;
    // Null until a test gives the list a real table, so commands that work on rows have none to
    // work on by default.
    std::shared_ptr<LUMTableView> table;
    explicit FakeList(PaneLog& l) : log(l) {}
    LUMTableView* message_table_view() override { return table.get(); }
    void select_next_message() override { log.calls.push_back("next"); }
    Gtk::Widget* message_list_widget() override { return nullptr; }
};

struct FakeSearch : CVTSearchInterfaceControllerProtocol {
    PaneLog& log;
    explicit FakeSearch(PaneLog& l) : log(l) {}
    void activate_search() override { log.calls.push_back("activate search"); }
    void search_for_text(const std::string& text) override { log.calls.push_back("search [" + text + "]"); }
};

// Puts fake panes behind the shared interface object and drives it through perform_action, as a
// command would. The interface outlives each test, so whatever a test hangs on it has to be taken
// off again in TearDown. The log is declared before the panes because they are built with a
// reference to it.
class InterfaceCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::AccountsTestEnvironment env;
    PaneLog panes;
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(panes);
    std::shared_ptr<FakeList> list = std::make_shared<FakeList>(panes);
    std::shared_ptr<FakeSearch> search = std::make_shared<FakeSearch>(panes);
    CVTInterface& interface = CVTInterface::shared();

    void SetUp() override {
        interface.message_delegate = list;
        interface.body_delegate = reader;
        interface.search_interface_delegate = search;
    }
    void TearDown() override {
        interface.message_delegate = nullptr;
        interface.body_delegate = nullptr;
        interface.search_interface_delegate = nullptr;
        // Tests set these hooks to lambdas that capture their locals by reference, so a hook left
        // in place would reach into a finished test.
        interface.reveal_in_file_manager = nullptr;
        interface.make_print_operation = nullptr;
        CVTAccountManager::shared()->my_selected_threads.clear();
    }
    // Runs one command and gives the pane calls it made. The log is cleared first, so each result
    // stands alone, and only calls made before perform_action returns are included. The fill
    // function adds the command's subject; without it the command carries none.
    std::vector<std::string> run(cvt_action_type type, std::function<void(CVTRunActionInfo&)> fill = {}) {
        panes.calls.clear();
        auto info = std::make_shared<CVTRunActionInfo>(nullptr);
        info->action_type = type;
        if (fill) fill(*info);
        interface.perform_action(info);
        return panes.calls;
    }
    // Only the identifier leaves the write; the record handed out is looked up again by it
    // afterwards, outside the transaction that made it.
    std::shared_ptr<CVTAddress> address(const std::string& mail) {
        auto id = env.write([&](os::Transaction& t) {
            auto a = t.create<CVTAddress>();
            a->set_mail(mail);
            return a->object_id();
        });
        return env.main_record<CVTAddress>(id);
    }
    // Reading the clipboard is asynchronous, so the main loop runs until the callback has filled
    // the text. The three odd outcomes stay apart: "" is an empty text, "(unreadable)" a failed
    // read and "(none)" a read that never finished within the minute.
    std::string clipboard_text() {
        std::optional<std::string> text;
        auto clipboard = Gdk::Display::get_default()->get_clipboard();
        clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                text = clipboard->read_text_finish(result);
            } catch (const Glib::Error&) {
                // Setting a text here ends the wait at once instead of letting a failed read run
                // into the timeout.
                text = "(unreadable)";
            }
        });
        main_queue::spin_until([&] { return text.has_value(); }, 60s);
        return text.value_or("(none)");
    }
};

TEST_F(InterfaceCommands, EachCommandReachesItsPane) {
    using T = cvt_action_type;
    struct Case {
        T type;
        std::vector<std::string> calls;
    };
    // The expected calls hold for a reader without a thread or message and commands without a
    // subject. That is why the search text ends after "from: " and the content identifier is
    // empty. Spacebar logs two calls because the page starts at its end, so the list moves on to
    // the next message.
    const Case cases[] = {
        {T::next_message, {"next"}},
        {T::expand_thread, {"expand hide"}},
        {T::toggle_quote, {"quote"}},
        {T::toggle_single_thread_message, {"single"}},
        {T::prev_thread_message, {"select -1"}},
        {T::next_thread_message, {"select 1"}},
        {T::save_all_attachments, {}},  // no thread shown
        {T::show_thread_render, {"render"}},
        {T::show_render_folder, {"render folder"}},
        {T::show_message_render_content, {"content []"}},
        {T::activate_search, {"activate search"}},
        {T::search_address, {"search [from: ]"}},
        {T::spacebar, {"space", "next"}},
        {T::print, {}},
        {T::archive, {}},
    };
    // The action's name is added to a failure, since the loop would otherwise not tell which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(run(c.type), c.calls) << case_name(c.type);

    reader->page_at_end = false;
    EXPECT_EQ(run(T::spacebar), std::vector<std::string>{"space"});  // the page scrolled: the selection stays
    // With a thread in the reader, the same command that did nothing in the table above now
    // reaches the pane.
    reader->thread = env.main_record<CVTThread>(env.write([](os::Transaction& t) { return t.create<CVTThread>()->object_id(); }));
    EXPECT_EQ(run(T::save_all_attachments), std::vector<std::string>{"save downloads"});
    EXPECT_EQ(run(T::search_address, [&](CVTRunActionInfo& info) { info.addresses = {{address("ann@x.test")}}; }),
              std::vector<std::string>{"search [from: ann@x.test]"});

    // Without panes nothing happens, and nothing breaks.
    interface.message_delegate = nullptr;
    // The fakes themselves stay alive in the fixture and still share the log, so a call that
    // reached one of them would show up as a non-empty result.
    interface.body_delegate = nullptr;
    interface.search_interface_delegate = nullptr;
    for (const auto& c : cases) EXPECT_TRUE(run(c.type).empty()) << case_name(c.type);
    EXPECT_TRUE(run(T::prev_message).empty());
}

// The target is the last selected row minus one, but never below 0: from 5 it is 4, from 1 it is
// 0, and from 0 or -1 it stays at 0.
TEST_F(InterfaceCommands, PreviousMessageSelectsTheRowAboveOrTheFirst) {
    auto rows = std::make_shared<test::ListDelegate>();
    rows->items = test::items_upto(8);
    list->table = test::make_table(rows, 300, 400, 20);
    // The rows must be loaded before one can be selected.
    list->table->reload_from_scratch();
    for (auto [last, target] : {std::pair{-1, 0}, {0, 0}, {1, 0}, {5, 4}}) {
        list->table->lastx_selected_row = last;
        run(cvt_action_type::prev_message);
        // Comparing the whole set shows that the new row replaces the selection of the round
        // before and does not add to it.
        EXPECT_EQ(list->table->selected_rows, std::set<int>{target}) << "from " << last;
    }
}

TEST_F(InterfaceCommands, CopyAddressWritesOneTextAndUnmappedTypesOnlyLog) {
    run(cvt_action_type::copy_address, [&](CVTRunActionInfo& info) { info.addresses = {{address("bob@y.test")}}; });
    EXPECT_EQ(clipboard_text(), "bob@y.test");
    run(cvt_action_type::copy_address);
    EXPECT_EQ(clipboard_text(), "");

    // Capturing starts only here, so the lines counted below come from the one command that
    // follows.
    test::LogCapture log;
    run(cvt_action_type::archive);
    EXPECT_EQ(log.count_starting_with("interface action not mapped archive"), 1);
}

namespace {
// The address book's answer to an add, without the address-book service this program runs without.
struct AddedPerson : CVTOperation<std::string> {
    // Finishes with a result as soon as it runs, so the interface goes on to the step after a
    // successful add.
    void execute() override { finish_result(std::string("person-1")); }
};

}  // namespace

// Runs the same command twice and changes only the PATH between, since whether a contacts program
// can be found there decides between opening it and showing an alert.
TEST_F(InterfaceCommands, AddToContactsShowsThePersonInTheContactsProgramOrSaysItWasDone) {
    interface.make_add_to_address_book_operation = [](const std::string&, const std::string&) {
        return std::static_pointer_cast<CVTBaseOperation>(make_op<AddedPerson>());
    };
    // PATH belongs to the whole process, so the old value is kept and put back at the end; an
    // unset one is treated as empty.
    const std::string old_path = g_getenv("PATH") ? g_getenv("PATH") : "";
    auto bin = env.home.path() / "bin";
    std::filesystem::create_directories(bin);
    auto said = env.home.path() / "contacts-args";
    {
        // The inner block closes the file before it is run: the text is then written out, and
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream script(bin / "gnome-contacts");
        // The script writes one argument per line to a .part file and then renames it. The rename
        // happens in one step, so once the awaited file exists it is complete and can be read at
        // once.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << said.string() << ".part\n"
               << "mv " << said.string() << ".part " << said.string() << "\n";
    }
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(bin / "gnome-contacts", std::filesystem::perms::owner_all);

    // With the contacts program installed, it opens on the person, from an argument list.
    g_setenv("PATH", (bin.string() + ":" + old_path).c_str(), true);
    // The address begins with a dash and contains a space. Put through a shell command line it
    // would split in two; passed as one argument it comes out whole on the second line.
    run(cvt_action_type::add_to_address_book, [&](CVTRunActionInfo& info) { info.addresses = {{address("-ann lee@x.test")}}; });
    ASSERT_TRUE(main_queue::spin_until([&] { return std::filesystem::exists(said); }, 30s));
    std::ifstream args(said);
    std::string first, second;
    std::getline(args, first);
    std::getline(args, second);
    EXPECT_EQ(first, "--email");
    EXPECT_EQ(second, "-ann lee@x.test");

    // Without one, an alert says it was done.
    g_setenv("PATH", (env.home.path() / "empty").c_str(), true);
    run(cvt_action_type::add_to_address_book, [&](CVTRunActionInfo& info) { info.addresses = {{address("bob@y.test")}}; });
    auto text = test::take_shown_alert();
    // The old PATH returns only after the alert has been taken, so the command runs to its end
    // under the changed one.
    g_setenv("PATH", old_path.c_str(), true);
    interface.make_add_to_address_book_operation = nullptr;
    EXPECT_NE(text.find("Added to Contacts"), std::string::npos) << text;
    EXPECT_NE(text.find("bob@y.test"), std::string::npos) << text;
}

// Builds one thread with a folder, a message and a sort record, all linked, so that each kind of
// line the command logs has something to describe.
TEST_F(InterfaceCommands, ThreadInfoDescribesThreadsWithoutTheirSubjects) {
    auto id = env.write([](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        auto folder = t.create<CVTFolder>();
        folder->set_name("Work");
        auto message = t.create<CVTMessage>();
        message->set_zguid("m-1");
        // 25 characters, all ASCII and so 25 bytes: the log is expected to give this length as
        // "sub:25 bytes" in place of the text.
        message->set_subject("Private plans for Tuesday");
        message->set_thread(thread);
        message->add_to_folders(folder);
        thread->add_to_folders(folder);
        auto sort = t.create<CVTThreadSort>();
        sort->set_thread(thread);
        sort->set_message(message);
        sort->set_folder(folder);
        return thread->object_id();
    });
    test::LogCapture log;
    run(cvt_action_type::thread_info, [&](CVTRunActionInfo& info) { info.threads = {{env.main_record<CVTThread>(id)}}; });
    EXPECT_TRUE(log.contains("thread_info folders [\"Work\"]"));
    EXPECT_EQ(log.count_starting_with("msg CVT local_draft:0 zguid:m-1 sub:25 bytes"), 1);
    EXPECT_TRUE(log.contains("sortt \"m-1\" \"Work\""));
    // Goes through every captured line, not only the ones matched above, so the subject may not
    // slip out in some other line either.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Private"), std::string::npos) << line;
}

// The reader is given only a thread, never a selected message, so the message asked about has to
// be found through that thread.
TEST_F(InterfaceCommands, FetchIconAsksTheAvatarSourceForTheReadersMessage) {
    std::vector<std::pair<std::shared_ptr<CVTMessage>, bool>> asked;
    auto& hooks = env.services->hooks<CVTMainWindowHooks>();
    // Records the message and the fetch flag and leaves the completion uncalled; the command is
    // judged by what it asks for, not by an icon arriving.
    hooks.load_message_icon = [&](const std::shared_ptr<CVTMessage>& message, bool, bool fetch, auto) {
        asked.emplace_back(message, fetch);
    };
    run(cvt_action_type::fetch_icon);  // nothing shown: nothing asked
    EXPECT_TRUE(asked.empty());
    auto id = env.write([](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        t.create<CVTMessage>()->set_thread(thread);
        return thread->object_id();
    });
    reader->thread = env.main_record<CVTThread>(id);
    run(cvt_action_type::fetch_icon);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first->thread()->object_id(), id);
    // The flag must be true: the command asks for the icon to be fetched.
    EXPECT_TRUE(asked[0].second);
    // The hook refers to the local list above, so it is removed before that list goes away.
    hooks.load_message_icon = nullptr;
}

// Three runs give two reveals: nothing while the message has no folder, the folder itself while it
// is empty, and the file once there is one inside.
TEST_F(InterfaceCommands, ShowMessageFolderRevealsAFileInsideIt) {
    std::vector<std::filesystem::path> revealed;
    interface.reveal_in_file_manager = [&](const std::filesystem::path& p) { revealed.push_back(p); };
    auto owner = env.account("files@vantor.test");
    auto id = env.write([&](os::Transaction& t) {
        auto m = t.create<CVTMessage>();
        m->set_account(t.fetch_existing<CVTAccount>(owner));
        return m->object_id();
    });
    auto message = env.main_record<CVTMessage>(id);
    auto with = [&](CVTRunActionInfo& info) { info.messages = {{message}}; };

    run(cvt_action_type::show_message_folder, with);  // no folder yet: nothing to show
    EXPECT_TRUE(revealed.empty());
    std::filesystem::path folder = CVTPathUtility::message_folder(*message, true);
    run(cvt_action_type::show_message_folder, with);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // next command looks for it.
    std::ofstream(folder / "invoice.pdf") << "x";
    run(cvt_action_type::show_message_folder, with);
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{folder, folder / "invoice.pdf"}));
}

// Printing takes the command's thread, then its message, then the selected thread, then the reader's message,
// and runs the print operation on the interface queue.
TEST_F(InterfaceCommands, PrintPicksItsSubjectInOrderOfPreference) {
    auto made = [&] { return env.write([](os::Transaction& t) { return t.create<CVTThread>()->object_id(); }); };
    auto command_thread = env.main_record<CVTThread>(made());
    auto selected_thread = env.main_record<CVTThread>(made());
    auto message_id = [&] { return env.write([](os::Transaction& t) { return t.create<CVTMessage>()->object_id(); }); };
    auto command_message = env.main_record<CVTMessage>(message_id());
    reader->message = env.main_record<CVTMessage>(message_id());

    std::vector<std::string> printed;
    std::vector<CVTBaseOperation::Ptr> ops;
    // Tells by identity which record the dispatcher chose. Threads are compared before messages,
    // so a call that carried both would be named after its thread.
    interface.make_print_operation = [&](const std::shared_ptr<CVTThread>& thread, const std::shared_ptr<CVTMessage>& message,
                                         const std::shared_ptr<CVTFolder>&) {
        printed.push_back(thread == command_thread     ? "command thread"
                          : thread == selected_thread  ? "selected thread"
                          : message == command_message ? "command message"
                          : message == reader->message ? "reader message"
                                                       : "other");
        auto op = make_op<CVTOperation<int>>();
        // The operation finishes as soon as it is executed, so a finished one proves that the
        // interface really ran it and did not just create it.
        op->execute_block = [](const CVTBaseOperation::Ptr& self) { self->finish(); };
        // Kept so that the end of the test can ask each operation whether it has finished.
        ops.push_back(op);
        return op;
    };
    auto& selection = CVTAccountManager::shared()->my_selected_threads;
    selection = {selected_thread};
    // Here the command's thread, its message, the selected thread and the reader's message are all
    // present. Each later run takes away the one that won before, so the expected list reads as
    // the order of preference.
    run(cvt_action_type::print, [&](CVTRunActionInfo& info) {
        info.threads = {{command_thread}};
        info.messages = {{command_message}};
    });
    run(cvt_action_type::print, [&](CVTRunActionInfo& info) { info.messages = {{command_message}}; });
    run(cvt_action_type::print);
    selection.clear();
    run(cvt_action_type::print);
    reader->message = nullptr;
    // The fifth run finds no subject and must not ask for an operation, which is why only four
    // names are expected.
    run(cvt_action_type::print);  // nothing to print
    EXPECT_EQ(printed, (std::vector<std::string>{"command thread", "command message", "selected thread", "reader message"}));
    // The operations run on a queue and not inside perform_action, so their end has to be waited
    // for.
    EXPECT_TRUE(main_queue::spin_until(
        [&] { return std::ranges::all_of(ops, [](const auto& op) { return op->is_finished(); }); }, 60s));
}

}  // namespace vantor

namespace vantor {

// A list with a real widget for the menus to attach to, which the plain fake list lacks. The box
// is a member, not owned by the window, so a test takes it out with unset_child before either goes
// away.
struct ListWithWidget : CVTMessageViewControllerProtocol {
    Gtk::Box box;
    // Holds x, y, width and height; empty means that no row position is known.
    std::optional<std::array<int, 4>> row;  // where the selected row is drawn
    LUMTableView* message_table_view() override { return nullptr; }
    void select_next_message() override {}
    Gtk::Widget* message_list_widget() override { return &box; }
    std::optional<std::array<int, 4>> selected_row_area() override { return row; }
};

TEST_F(InterfaceCommands, FolderKeysPopUpTheSelectionsFoldersOverTheList) {
    auto owner = env.account("menus@vantor.test");
    env.folder(owner, folder_type::inbox, "INBOX");
    auto work = env.folder(owner, folder_type::generic, "Work");
    auto thread_id = env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(owner));
        thread->add_to_folders(t.fetch_existing<CVTFolder>(work));
        return thread->object_id();
    });
    auto list_pane = std::make_shared<ListWithWidget>();
    interface.message_delegate = list_pane;
    Gtk::Window window;
    window.set_child(list_pane->box);
    window.present();
    // A popup can only be shown over a widget whose window is on screen, so the window must be
    // mapped before the first command.
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped(); }, 60s));

    auto manager = CVTAccountManager::shared();
    manager->my_selected_threads.clear();
    run(cvt_action_type::show_label_folder_menu);
    EXPECT_EQ(interface.folder_popup(), nullptr);  // nothing selected: no folders to offer

    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    for (auto type : {cvt_action_type::show_go_to_folder, cvt_action_type::show_label_folder_menu,
                      cvt_action_type::show_move_folder_menu}) {
        run(type);
        ASSERT_NE(interface.folder_popup(), nullptr) << case_name(type);
        // The menu has to hang on the list's own widget; this is also what makes it go when the
        // list leaves the window.
        EXPECT_EQ(interface.folder_popup()->get_parent(), &list_pane->box);
    }
    manager->my_selected_threads.clear();
    window.unset_child();  // the menu leaves with the list
    EXPECT_EQ(interface.folder_popup(), nullptr);
}

// A list that fills the screen: the menus open over it at the selected row, whole and on screen, below a row
// near the top and above a row near the bottom.
TEST_F(InterfaceCommands, FolderMenusOpenAtTheSelectedRowOnScreen) {
    auto owner = env.account("rows@vantor.test");
    env.folder(owner, folder_type::inbox, "INBOX");
    for (auto name : {"Home", "Travel", "Work"}) env.folder(owner, folder_type::generic, name);
    auto thread_id = env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(owner));
        return thread->object_id();
    });
    auto list_pane = std::make_shared<ListWithWidget>();
    interface.message_delegate = list_pane;
    GdkRectangle screen{};
    auto* monitors = gdk_display_get_monitors(gdk_display_get_default());
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    // The window is sized to the first monitor, so the limits checked below fit whatever display
    // the tests run on.
    gdk_monitor_get_geometry(monitor, &screen);
    // The list model hands out a new reference to the item, which is released here; the list of
    // monitors itself is only borrowed.
    g_object_unref(monitor);
    Gtk::Window window;
    // Without decorations and at the monitor's size, the window's coordinates stand for the
    // screen's, so a position within the window can be compared with the screen height.
    window.set_decorated(false);
    window.set_default_size(screen.width, screen.height);
    window.set_child(list_pane->box);
    window.present();
    // More than half the screen is enough to go on; the height really granted is read below and
    // used for the lower row.
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && list_pane->box.get_height() > screen.height / 2; }, 60s));
    CVTAccountManager::shared()->my_selected_threads = {env.main_record<CVTThread>(thread_id)};

    int height = list_pane->box.get_height();
    // The row is 100 high, so the second position ends 40 above the list's lower edge. In a list
    // 1000 high it covers 860 to 960, which leaves too little room for a menu below it.
    for (int row_top : {40, height - 140}) {
        list_pane->row = std::array<int, 4>{0, row_top, 380, 100};
        for (auto type : {cvt_action_type::show_go_to_folder, cvt_action_type::show_label_folder_menu,
                          cvt_action_type::show_move_folder_menu}) {
            run(type);
            auto* popup = interface.folder_popup();
            ASSERT_NE(popup, nullptr) << case_name(type);
            GdkSurface* surface = nullptr;
            ASSERT_TRUE(main_queue::spin_until([&] {
                // Looked up again on each pass, because the surface exists only once the popup has
                // been realized. A height above 1 shows that it has been given a real size.
                surface = gtk_native_get_surface(GTK_NATIVE(popup->gobj()));
                return popup->get_mapped() && surface && gdk_surface_get_height(surface) > 1;
            }, 60s)) << case_name(type);
            // The condition is never true, so this always runs the loop for the full 200 ms and
            // its result is ignored. The popup can still be moved after it is mapped.
            main_queue::spin_until([] { return false; }, 200ms);  // placed and sized
            // The position is relative to the parent's surface, here the window that fills the
            // screen.
            int y = gdk_popup_get_position_y(GDK_POPUP(surface)), h = gdk_surface_get_height(surface);
            // Whole: three folder items at least; on screen; beside the row, not over it (the surface holds the
            // menu's shadow too).
            EXPECT_GE(h, 3 * 20) << case_name(type) << " row at " << row_top;
            EXPECT_GE(y, 0) << case_name(type);
            EXPECT_LE(y + h, screen.height) << case_name(type);
            if (row_top < height / 2) {
                // For the row at 40 the menu must start at 124 or lower: 40 plus the row's 100,
                // less 16 for the shadow around it.
                EXPECT_GE(y, row_top + 100 - 16) << case_name(type) << " below a row near the top";
            } else {
                // In a list 1000 high the row starts at 860, so the surface, shadow included, must
                // end by 876.
                EXPECT_LE(y + h, row_top + 16) << case_name(type) << " above a row near the bottom";
            }
        }
    }
    CVTAccountManager::shared()->my_selected_threads.clear();
    window.unset_child();
}

}  // namespace vantor
