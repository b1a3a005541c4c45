/*
 * Checks how Gmail labels become stored folders and how those folders are named, coloured, counted
 * and cleared. Label JSON is first read into LabelFields, which create_folder and update_counters
 * then apply to a folder inside a write transaction. Objects belong to the transaction that
 * fetched them, so the tests carry object ids or plain values from one transaction to the next.
 * The display helpers are tested with tables of rows, including a null folder and a stored type
 * without an entry. The longest test builds two draft threads, clears the Draft folder and follows
 * the effect through messages, threads and sort rows.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../Accounts/AccountsTestEnvironment.h"
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Folders/CVTFolderUtility.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

// Path and name are optional so that a label without a name (both unset) can be told from one
// whose last part is empty, such as "Trailing/".
struct Expected {
    std::optional<std::string> path, name;
    folder_type type;
    std::int16_t visible;
};

TEST(FolderUtility, CreateFolderFromLabels) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    struct Case {
        json label;
        Expected expected;
    };
    // The type comes from the exact, case-sensitive id, so "inbox" stays generic, and so does CHAT
    // although it is marked as a system label. The path is the label's whole name and the folder
    // name is the part after the last slash: "Work/Clients/Acme" gives "Acme" and "Trailing/"
    // gives an empty name. Inbox, Sent and Trash are visible here, the other rows are not.
    const std::vector<Case> cases = {
        {{{"id", "INBOX"}, {"name", "INBOX"}}, {"INBOX", "INBOX", folder_type::inbox, 1}},
        {{{"id", "SENT"}, {"name", "SENT"}}, {"SENT", "SENT", folder_type::sent, 1}},
        {{{"id", "TRASH"}, {"name", "TRASH"}}, {"TRASH", "TRASH", folder_type::trash, 1}},
        {{{"id", "UNREAD"}, {"name", "UNREAD"}}, {"UNREAD", "UNREAD", folder_type::unread, 0}},
        {{{"id", "IMPORTANT"}, {"name", "IMPORTANT"}}, {"IMPORTANT", "IMPORTANT", folder_type::important, 0}},
        {{{"id", "CATEGORY_SOCIAL"}, {"name", "CATEGORY_SOCIAL"}}, {"CATEGORY_SOCIAL", "CATEGORY_SOCIAL", folder_type::social, 0}},
        {{{"id", "CATEGORY_FORUMS"}, {"name", "CATEGORY_FORUMS"}}, {"CATEGORY_FORUMS", "CATEGORY_FORUMS", folder_type::forums, 0}},
        // A system label the table does not know, and ids that only look like system ones.
        {{{"id", "CHAT"}, {"name", "CHAT"}, {"type", "system"}}, {"CHAT", "CHAT", folder_type::generic, 0}},
        {{{"id", "inbox"}, {"name", "inbox"}}, {"inbox", "inbox", folder_type::generic, 0}},
        {{{"id", "Label_1"}, {"name", "Work/Clients/Acme"}}, {"Work/Clients/Acme", "Acme", folder_type::generic, 0}},
        {{{"id", "Label_2"}, {"name", "Trailing/"}}, {"Trailing/", "", folder_type::generic, 0}},
        {{{"name", "No id"}}, {"No id", "No id", folder_type::generic, 0}},
        {{{"id", "Label_3"}}, {std::nullopt, std::nullopt, folder_type::generic, 0}},
    };
    for (const auto& c : cases) {
        // Copies the values out before the transaction ends, so the checks below run on plain
        // data. Each case adds another folder to the same account.
        auto got = env.write([&](os::Transaction& t) {
            auto folder = CVTFolderUtility::create_folder(t.fetch_existing<CVTAccount>(ann), gmail::LabelFields::from_entry(c.label), t);
            EXPECT_EQ(folder->account()->object_id(), ann);
            return Expected{folder->path(), folder->name(), static_cast<folder_type>(folder->folderType()),
                            folder->folder_visible()};
        });
        SCOPED_TRACE(c.label.dump());
        EXPECT_EQ(got.path, c.expected.path);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.visible, c.expected.visible);
    }
}

TEST(FolderUtility, LabelFieldsColoursAndCounters) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(ann);
        // Sends every field the test reads in its valid form, including threadsTotal as the text
        // "9", since Gmail's JSON may carry 64-bit numbers as strings.
        auto full = CVTFolderUtility::create_folder(
            account,
            gmail::LabelFields::from_entry({{"id", "Label_9"}, {"name", "Work"}, {"type", "user"},
                                   {"labelListVisibility", "labelShow"}, {"messageListVisibility", "hide"},
                                   {"color", {{"textColor", "#ffffff"}, {"backgroundColor", "#4a86e8"}}},
                                   {"messagesTotal", 12}, {"messagesUnread", 3}, {"threadsTotal", "9"},
                                   {"threadsUnread", 2}}),
            t);
        EXPECT_EQ(full->gmailLabelId(), "Label_9");
        EXPECT_EQ(full->gmailOwner(), "user");
        EXPECT_EQ(full->gmailLabelListVisibility(), "labelShow");
        EXPECT_EQ(full->gmailMessageListVisibility(), "hide");
        // folder_color holds Gmail's text colour and folder_bg_color its background. Mixing them
        // up would swap the two when a label is shown.
        EXPECT_EQ(full->folder_color(), "#ffffff");
        EXPECT_EQ(full->folder_bg_color(), "#4a86e8");
        EXPECT_EQ(full->gmailMessagesTotal(), 12);
        EXPECT_EQ(full->gmailMessagesUnread(), 3);
        EXPECT_EQ(full->gmailThreadsTotal(), 9);  // an int64 sent as text
        EXPECT_EQ(full->gmailThreadsUnread(), 2);

        // Counters a label leaves out, or sends in a form that is no number, keep what the folder had.
        CVTFolderUtility::update_counters(
            *full, gmail::LabelFields::from_entry({{"id", "Label_9"}, {"messagesTotal", 20}, {"threadsTotal", "many"},
                                          {"threadsUnread", json::array()}}));
        // Each counter is decided on its own: 12 becomes 20, while the missing messagesUnread, the
        // text "many" and the empty array leave 3, 9 and 2 in place. One bad field does not stop
        // the good one.
        EXPECT_EQ(full->gmailMessagesTotal(), 20);
        EXPECT_EQ(full->gmailMessagesUnread(), 3);
        EXPECT_EQ(full->gmailThreadsTotal(), 9);
        EXPECT_EQ(full->gmailThreadsUnread(), 2);

        // A colour without background, and fields of the wrong type, are absent.
        auto partial = CVTFolderUtility::create_folder(
            account, gmail::LabelFields::from_entry({{"id", 7}, {"name", "Half"}, {"color", {{"textColor", "#000000"}}}}), t);
        // The id was sent as the number 7. It is not turned into text but treated as absent, and
        // the folder is still created.
        EXPECT_FALSE(partial->gmailLabelId());
        EXPECT_EQ(partial->folder_color(), "#000000");
        EXPECT_FALSE(partial->folder_bg_color());
        // Counters that were not sent read as 0 on a new folder, whereas on an existing one they
        // keep their value.
        EXPECT_EQ(partial->gmailMessagesTotal(), 0);
        return 0;
    });
}

TEST(FolderUtility, CounterFoldersInFixedOrderLeavingOutMissingTypes) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    // Created in an order unlike the expected one, so the result cannot match by order of
    // creation.
    for (auto [type, path] : std::vector<std::pair<folder_type, std::string>>{
             {folder_type::sent, "SENT"}, {folder_type::trash, "TRASH"}, {folder_type::generic, "Label_1"},
             {folder_type::draft, "DRAFT"}, {folder_type::starred, "STARRED"}, {folder_type::inbox, "INBOX"}}) {
        env.folder(ann, type, path);
    }
    auto ids = env.write([&](os::Transaction& t) {
        std::vector<std::string> out;
        // Reads the label id without a check, which holds because the folders made above have one.
        for (auto& f : CVTFolderUtility::counter_folders(*t.fetch_existing<CVTAccount>(ann))) out.push_back(*f->gmailLabelId());
        return out;
    });
    // The generic Label_1 is left out although it exists, and there is no Spam folder, so its
    // place is skipped without leaving a gap or an empty entry.
    EXPECT_EQ(ids, (std::vector<std::string>{"INBOX", "STARRED", "DRAFT", "TRASH", "SENT"}));
}

TEST(FolderUtility, NamesIconsAndColoursOfFolders) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    struct Case {
        std::int16_t type;
        std::optional<std::string> path, color;
        std::string name, icon;
        // A null entry stands for a colour the palette does not have. The folder is then expected
        // in light gray.
        CVTGmailPalette::Entry palette;
    };
    auto& palette = CVTGmailPalette::shared();
    // Folders of a known type show a fixed name instead of their path, so "CATEGORY_FORUMS" reads
    // "Forums". Generic folders show the path, or "Unknown" without one. Type 42 also gives
    // "Unknown", although its path is set, and gets the plain folder icon.
    const std::vector<Case> cases = {
        {raw_value(folder_type::inbox), "INBOX", std::nullopt, "Inbox", "f_inbox", nullptr},
        {raw_value(folder_type::draft), "DRAFT", std::nullopt, "Draft", "f_drafts", nullptr},
        {raw_value(folder_type::all_mail), "ALL MAIL", std::nullopt, "All Mail", "f_allmail", nullptr},
        {raw_value(folder_type::forums), "CATEGORY_FORUMS", std::nullopt, "Forums", "f_forum", nullptr},
        // A user label: its whole path, never a localised text; its colour when the palette has it.
        {raw_value(folder_type::generic), "Work/Clients/Acme", "#4a86e8", "Work/Clients/Acme", "folder",
         palette.entry_for("#4a86e8")},
        {raw_value(folder_type::generic), std::nullopt, "#123456", "Unknown", "folder", nullptr},
        // A stored type the table does not know.
        {42, "Odd", "#4A86E8", "Unknown", "folder", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.type));
        env.write([&](os::Transaction& t) {
            auto f = t.create<CVTFolder>();
            f->set_account(t.fetch_existing<CVTAccount>(ann));
            f->set_folderType(c.type);
            f->set_path(c.path);
            // No background is set in these rows, so the colour has to come from folder_color
            // alone.
            f->set_folder_color(c.color);
            EXPECT_EQ(CVTFolderUtility::folder_name(f.get()), c.name);
            EXPECT_EQ(CVTFolderUtility::folder_icon_name(c.type), c.icon);
            auto icon = CVTFolderUtility::folder_icon(*f);
            // A missing image yields "(none)", which no row expects. An icon name without an image
            // therefore fails here instead of crashing on a null pointer.
            EXPECT_EQ(icon ? icon->name : "(none)", c.icon);
            EXPECT_EQ(CVTFolderUtility::label_color(f.get()), c.palette);
            EXPECT_EQ(CVTFolderUtility::folder_color(f.get()), c.palette ? c.palette->color() : light_gray_color);
            return 0;
        });
    }
    EXPECT_EQ(CVTFolderUtility::folder_name(nullptr), "Unknown");

    // Gmail's colour of a label is its background colour (text and background as Gmail sends them).
    struct Pair {
        std::optional<std::string> text, background;
        CVTGmailPalette::Entry palette;
        RgbaColor shown;
    };
    // The background decides, even when it lies outside the palette: "#b9e4d0" has no entry, so
    // label_color is null, yet the folder is still drawn in that colour. With a white background
    // the text colour is used, so "#fb4c2f" over "#ffffff" gives the entry for "#fb4c2f". With
    // neither set, the folder is light gray. The rows read colours straight from the palette
    // entries, so those two colours must stay in the palette.
    const Pair pairs[] = {
        {"#ffffff", "#16a766", palette.entry_for("#16a766"), palette.entry_for("#16a766")->color()},
        // A background off the ten colours is shown as it came.
        {"#094228", "#b9e4d0", nullptr, *color_from_hex_string("#b9e4d0", 1)},
        // A colour chosen before, kept in the text colour over white.
        {"#fb4c2f", "#ffffff", palette.entry_for("#fb4c2f"), palette.entry_for("#fb4c2f")->color()},
        {std::nullopt, std::nullopt, nullptr, light_gray_color},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.background.value_or("<unset>"));
        env.write([&](os::Transaction& t) {
            auto f = t.create<CVTFolder>();
            f->set_account(t.fetch_existing<CVTAccount>(ann));
            f->set_folderType(raw_value(folder_type::generic));
            f->set_folder_color(c.text);
            f->set_folder_bg_color(c.background);
            EXPECT_EQ(CVTFolderUtility::label_color(f.get()), c.palette);
            // folder_color returns a colour in every row, while label_color may be null. Code that
            // needs something to draw can use the first without a check.
            EXPECT_EQ(CVTFolderUtility::folder_color(f.get()), c.shown);
            return 0;
        });
    }
    EXPECT_FALSE(CVTFolderUtility::label_color(nullptr));
    // Both helpers accept a null folder: one gives no entry, the other the same light gray as an
    // uncoloured folder.
    EXPECT_EQ(CVTFolderUtility::folder_color(nullptr), light_gray_color);
}

TEST(FolderUtility, EveryFolderIconIsADecodableImage) {
    // A new folder type with an icon of its own has to be added here by hand, as the list is not
    // derived from the enum.
    for (std::int16_t type : {1, 2, 3, 4, 5, 6, 7, 8, 50, 300, 301, 302, 303, 304, 2000}) {
        auto name = CVTFolderUtility::folder_icon_name(type);
        auto image = app_resource_image(name);
        ASSERT_TRUE(image) << name;
        // Naming the format makes the loader refuse data that is not PNG. g_autoptr releases the
        // loader when the scope ends, also when an assertion leaves the test early.
        g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, image->data().data(), image->data().size(), nullptr)) << name;
        // Closing ends the decoding and fails on incomplete data, so a cut-off file is caught here
        // even if the write accepted its bytes.
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr)) << name;
        // The pixbuf belongs to the loader and no reference is taken, so it may be used just as
        // long as the loader lives.
        auto* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 64) << name;
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 64) << name;
    }
    EXPECT_FALSE(app_resource_image("no_such_icon"));
    // A name is not followed as a relative path: going up and back into a folder must not find an
    // image.
    EXPECT_FALSE(app_resource_image("../folders/folder"));
}

// A thread in the Draft folder with an uploaded local draft that also carries Starred, a downloaded message
// that also carries Inbox, and a message of the same thread outside the Draft folder; a local draft never
// uploaded in a thread of its own.
TEST(FolderUtility, ClearingTheDraftFolderTakesItFromItsMessagesAndMarksLocalDrafts) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    auto draft_folder = env.folder(ann, folder_type::draft, "DRAFT");
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    auto starred = env.folder(ann, folder_type::starred, "STARRED");
    // Ids instead of object pointers, since the later transactions have to fetch the objects
    // afresh.
    struct Ids {
        os::ObjectID local, never_uploaded, downloaded, outside, thread;
    };
    auto ids = env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(ann);
        // Gives a message its account, ids, date and folders before attaching it to its thread, so
        // the thread is worked out from a complete message. The thread id defaults to "t1", which
        // puts three of the four messages into one thread.
        auto make = [&](std::shared_ptr<CVTMessage> m, std::vector<os::ObjectID> folders, std::string gmail_id,
                        std::string thread_id = "t1") {
            m->set_account(account);
            m->set_gmailMessageId(gmail_id);
            m->set_gmailThreadId(thread_id);
            m->set_date(std::chrono::system_clock::now());
            for (auto& f : folders) m->add_to_folders(t.fetch_existing<CVTFolder>(f));
            CVTThreadUtility::attach_message_to_thread(account, m, t);
            return m;
        };
        auto local = t.create<CVTLocalMessage>();
        local->set_local_draft(1);
        // The online flag and the draft id mark this draft as one that Gmail knows. The next one
        // has neither, and that is the difference the clearing has to respect.
        local->set_draft_is_online(1);
        local->set_draft_gmailMessageId("r-1");
        make(local, {draft_folder, starred}, "a1");
        auto never_uploaded = t.create<CVTLocalMessage>();
        never_uploaded->set_local_draft(1);
        make(never_uploaded, {draft_folder}, "5f0c9a8e-placeholder", "t2");
        auto downloaded = make(t.create<CVTMessage>(), {draft_folder, inbox}, "a2");
        auto outside = make(t.create<CVTMessage>(), {inbox}, "a3");
        // A value other than 0, so that the 0 found later must come from the clearing.
        t.fetch_existing<CVTFolder>(draft_folder)->set_gmailHistoryId(777);
        return Ids{local->object_id(), never_uploaded->object_id(), downloaded->object_id(), outside->object_id(),
                   local->thread()->object_id()};
    });

    env.write([&](os::Transaction& t) {
        // Runs in a transaction of its own, so the checks afterwards read what was saved and not
        // objects still being changed.
        CVTFolderUtility::clear_folder(t.fetch_existing<CVTFolder>(draft_folder), t);
        return 0;
    });

    env.write([&](os::Transaction& t) {
        auto folder = t.fetch_existing<CVTFolder>(draft_folder);
        // The stored history id goes back to 0 together with the messages, so no position from
        // before the clearing is kept.
        EXPECT_EQ(folder->gmailHistoryId(), 0);
        // Gmail never saw the draft that was not uploaded: it stays a draft until its upload.
        EXPECT_EQ(folder->messages_count(), 1u);
        auto never_uploaded = local_draft_of(t.fetch_existing<CVTMessage>(ids.never_uploaded));
        // Not marked as deleted and still in its one folder. If the clearing took this draft too,
        // the text would exist nowhere else, as it has not been uploaded.
        EXPECT_EQ(never_uploaded->local_deleted_draft(), 0);
        EXPECT_EQ(never_uploaded->folders_count(), 1u);
        auto local = local_draft_of(t.fetch_existing<CVTMessage>(ids.local));
        // The lambda returns an int, so a fatal ASSERT, which returns nothing, would not compile
        // here. The failure is recorded and the lambda left by hand before the null pointer is
        // used.
        if (!local) {
            ADD_FAILURE() << "the draft is no local message";
            return 0;
        }
        // The uploaded draft is marked as deleted and no longer online, but the message itself
        // stays. Of its two folders, Draft and Starred, one is left.
        EXPECT_EQ(local->local_deleted_draft(), 1);
        EXPECT_EQ(local->draft_is_online(), 0);
        EXPECT_EQ(local->folders_count(), 1u);  // Starred stays
        auto downloaded = t.fetch_existing<CVTMessage>(ids.downloaded);
        EXPECT_EQ(downloaded->folders_count(), 1u);
        // The count of 1 alone could also mean that the wrong folder was removed, so the remaining
        // one is compared with the Inbox.
        for (auto& f : downloaded->folders()) EXPECT_EQ(f->object_id(), inbox);
        // It shares the thread but was not in Draft, so its single Inbox link must be unchanged.
        EXPECT_EQ(t.fetch_existing<CVTMessage>(ids.outside)->folders_count(), 1u);
        // The thread and its ordering rows follow: no Draft folder, no Draft row.
        auto thread = t.fetch_existing<CVTThread>(ids.thread);
        for (auto& f : thread->folders()) EXPECT_NE(f->object_id(), draft_folder);
        for (auto& row : thread->sort_threads()) EXPECT_NE(row->folder()->object_id(), draft_folder);
        // The uploaded draft, the downloaded message and the one outside Draft are all still in
        // "t1". The draft that was not uploaded is in "t2" and does not count here.
        EXPECT_EQ(thread->messages_count(), 3u);  // nothing deleted
        return 0;
    });
}

TEST(GmailLabelList, MalformedResponsesAreRefused) {
    // An object without "labels" is a valid answer with no labels, and not an error.
    EXPECT_TRUE(gmail::LabelList::from_json(json::object())->labels.empty());
    // The entry 5 is no label object, yet it is kept as an entry and the list is not refused, so
    // code that walks the list must cope with a label without fields.
    EXPECT_EQ(gmail::LabelList::from_json({{"labels", json::array({{{"id", "A"}}, 5})}})->labels.size(), 2u);
    // Three shapes are refused as a whole: an array, a bare string, and an object whose "labels"
    // is itself an object instead of an array.
    for (const json& bad : {json::array(), json("labels"), json{{"labels", {{"id", "A"}}}}}) {
        EXPECT_FALSE(gmail::LabelList::from_json(bad)) << bad.dump();
    }
    // A labels.get reply that is no object fails its request instead of counting as a label without id.
    EXPECT_FALSE(gmail::LabelFields::from_json(json("INBOX")));
}

}  // namespace
