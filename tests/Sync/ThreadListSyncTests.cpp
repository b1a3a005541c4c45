// Thread-list synchronisation against the test server: page sizes, bunches of downloads, scripted changes,
// and the quota-frugal refresh compared with fetching every listed thread.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "../support/LogCapture.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadAddMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadRollerOperation.h"
#include "SyncTestEnvironment.h"
#include "TestMailboxes.h"

using namespace vantor;

namespace {

using test::make_mailbox;
using test::message_text;

// Gmail's quota units of the requests, inner calls of batches included.
int quota_units(const std::vector<testpeer::LoggedRequest>& requests) {
    static const std::vector<std::pair<std::regex, int>> costs{
        {std::regex("GET /gmail/v1/users/me/labels/[^/]+"), 1},  {std::regex("GET /gmail/v1/users/me/labels"), 1},
        {std::regex("GET /gmail/v1/users/me/threads"), 10},       {std::regex("GET /gmail/v1/users/me/threads/[^/]+"), 10},
        {std::regex("GET /gmail/v1/users/me/messages"), 5},       {std::regex("GET /gmail/v1/users/me/messages/[^/]+"), 5},
        {std::regex("GET /gmail/v1/users/me/history"), 2}};
    int units = 0;
    for (const auto& r : requests) {
        auto line = r.method + " " + r.path;
        for (const auto& [pattern, cost] : costs) {
            if (std::regex_match(line, pattern)) {
                units += cost;
                break;
            }
        }
    }
    return units;
}

// One message as the store holds it, for comparing two stores.
using MessageRow = std::tuple<std::set<std::string>, int, int, std::string>;  // folders, unread, starred, thread
// One sort row: folder label, thread, newest and oldest message.
using SortRow = std::tuple<std::string, std::string, std::string, std::string>;

class ThreadListSync : public ::testing::Test {
protected:
    os::ObjectID signed_in_with_folders(const std::string& mail) {
        auto id = env.signed_in(mail);
        auto list = make_op<CVTListFoldersConnOperation>();
        list->account_shadow = env.shadow(id);
        env.run({list});
        EXPECT_FALSE(list->error()) << list->error()->text();
        return id;
    }
    // The folder as the sync plan hands it on: counters read from Gmail, dates from its sort rows.
    std::shared_ptr<CVTFolderShadow> planned_folder(const os::ObjectID& owner, const std::string& label) {
        auto counters = make_op<CVTFolderInfoConnOperation>();
        counters->folder = env.folder_shadow(owner, label);
        env.run({counters});
        EXPECT_FALSE(counters->error()) << counters->error()->text();
        auto shadow = env.folder_shadow(owner, label);
        env.write([&](os::Transaction& t) {
            for (auto& row : t.fetch_existing<CVTFolder>(shadow->folder)->sort_threads()) {
                auto date = row->internal_date();
                if (!date) continue;
                if (!shadow->max_message_date || *date > *shadow->max_message_date) shadow->max_message_date = date;
                if (!shadow->min_message_date || *date < *shadow->min_message_date) shadow->min_message_date = date;
            }
        });
        return shadow;
    }
    std::shared_ptr<CVTListSyncThreadOperation> sync(const os::ObjectID& owner, const std::string& label,
                                                     bool reuse = true, bool load_more = false) {
        auto op = make_op<CVTListSyncThreadOperation>();
        op->folder_shadow = planned_folder(owner, label);
        op->reuse_unchanged_threads = reuse;
        op->load_more = load_more;
        env.run({op});
        EXPECT_FALSE(op->error()) << op->error()->text();
        return op;
    }
    std::vector<testpeer::LoggedRequest> requests_to(const std::string& path_start) {
        std::vector<testpeer::LoggedRequest> out;
        for (const auto& r : test::sync_peer().requests()) {
            if (r.path.starts_with(path_start)) out.push_back(r);
        }
        return out;
    }
    std::map<std::string, MessageRow> messages(const os::ObjectID& owner) {
        return env.write([&](os::Transaction& t) {
            std::map<std::string, MessageRow> rows;
            for (auto& m : t.fetch_existing<CVTAccount>(owner)->messages()) {
                std::set<std::string> folders;
                for (auto& f : m->folders()) folders.insert(f->gmailLabelId().value_or(""));
                auto thread = m->thread();
                rows[m->gmailMessageId().value_or("")] = {folders, m->unread(), m->starred(),
                                                          thread ? thread->gmailThreadId().value_or("") : ""};
            }
            return rows;
        });
    }
    std::set<SortRow> sort_rows(const os::ObjectID& owner) {
        return env.write([&](os::Transaction& t) {
            std::set<SortRow> rows;
            for (auto& f : t.fetch_existing<CVTAccount>(owner)->folders()) {
                for (auto& row : f->sort_threads()) {
                    auto id = [](const std::shared_ptr<CVTMessage>& m) { return m ? m->gmailMessageId().value_or("") : ""; };
                    auto thread = row->thread();
                    rows.insert({f->gmailLabelId().value_or(""), thread ? thread->gmailThreadId().value_or("") : "",
                                 id(row->message()), id(row->inverse_message())});
                }
            }
            return rows;
        });
    }
    std::set<std::string> inbox_threads(const os::ObjectID& owner) {
        std::set<std::string> threads;
        for (const auto& [label, thread, newest, oldest] : sort_rows(owner)) {
            if (label == "INBOX") threads.insert(thread);
        }
        return threads;
    }

    test::SyncTestEnvironment env;
};

TEST_F(ThreadListSync, FirstSyncReadsOnePageOfFiftyAndARefreshPagesOfAHundred) {
    static bool made = (make_mailbox("many@vantor.test", 120, false), true);
    (void)made;
    auto owner = signed_in_with_folders("many@vantor.test");
    test::sync_peer().clear_requests();
    auto first = sync(owner, "INBOX");
    auto lists = requests_to("/gmail/v1/users/me/threads");
    std::size_t listings = 0;
    for (const auto& r : lists) {
        if (r.path != "/gmail/v1/users/me/threads") continue;
        ++listings;
        EXPECT_EQ(r.param("maxResults"), "50");
        EXPECT_EQ(r.param("labelIds"), "INBOX");
    }
    EXPECT_EQ(listings, 1u);
    EXPECT_EQ(first->typed_result()->size(), 50u);
    EXPECT_EQ(inbox_threads(owner).size(), 50u);

    // A refresh reads pages of 100 until the label ends (120 threads: two pages).
    test::sync_peer().clear_requests();
    auto refresh = sync(owner, "INBOX");
    std::vector<std::string> sizes;
    for (const auto& r : requests_to("/gmail/v1/users/me/threads")) {
        if (r.path == "/gmail/v1/users/me/threads") sizes.push_back(r.param("maxResults").value_or(""));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"100", "100"}));
    EXPECT_EQ(refresh->typed_result()->size(), 70u);
    EXPECT_EQ(inbox_threads(owner).size(), 120u);

    // Load more asks for threads older than the oldest stored message.
    test::sync_peer().clear_requests();
    sync(owner, "INBOX", true, true);
    auto more = requests_to("/gmail/v1/users/me/threads");
    ASSERT_FALSE(more.empty());
    EXPECT_TRUE(more[0].param("q").value_or("").starts_with("before:"));
    EXPECT_EQ(more[0].param("maxResults"), "50");
}

// Loading more reaches the oldest thread: the last older threads fit in one listing without a next page, and
// are stored like any others (a listing bounded by date that ends is not the whole label).
TEST_F(ThreadListSync, LoadingMoreReachesTheOldestThread) {
    const std::string mail = "older@vantor.test";
    static bool made = (make_mailbox(mail, 60, false), true);
    (void)made;
    auto owner = signed_in_with_folders(mail);
    auto inbox = env.folder_shadow(owner, "INBOX")->folder;
    sync(owner, "INBOX");
    ASSERT_EQ(inbox_threads(owner).size(), 50u);
    test::sync_peer().clear_requests();
    sync(owner, "INBOX", true, true);
    auto listings = requests_to("/gmail/v1/users/me/threads");
    ASSERT_FALSE(listings.empty());
    EXPECT_TRUE(listings[0].param("q").value_or("").starts_with("before:"));
    EXPECT_EQ(inbox_threads(owner).size(), 60u);
    auto stored = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTFolder>(inbox)->messages_count(); });
    EXPECT_EQ(stored, static_cast<std::size_t>(env.peer_counters(mail, "INBOX")[0]));
}

const std::string& bunch_mailbox() {
    static const std::string mail = "bunch@vantor.test";
    static bool made = (make_mailbox(mail, 24, false), true);
    (void)made;
    return mail;
}

TEST_F(ThreadListSync, NewMessagesComeInBunchesOfTenAndAFailedOneDoesNotStopTheOthers) {
    bunch_mailbox();
    auto owner = signed_in_with_folders("bunch@vantor.test");
    GmailMessageList wanted;
    for (const auto& id : test::sync_peer().message_ids("bunch@vantor.test")) {
        gmail::Message m;
        m.id = gmail::GmailId::from_hex(id);
        wanted.push_back(m);
    }
    gmail::Message missing;
    missing.id = gmail::GmailId::from_hex("00000000000000ff");  // Gmail answers 404 for it
    wanted.insert(wanted.begin() + 12, missing);
    gmail::Message without_id;
    wanted.push_back(without_id);  // never asked for
    ASSERT_EQ(wanted.size(), 26u);

    test::LogCapture log;
    test::sync_peer().clear_requests();
    auto add = make_op<CVTListSyncThreadAddMessagesOperation>();
    add->folder_shadow = env.folder_shadow(owner, "INBOX");
    add->gmail_messages = wanted;
    env.run({add});
    ASSERT_FALSE(add->error()) << add->error()->text();
    EXPECT_EQ(add->typed_result()->size(), 24u);
    EXPECT_EQ(messages(owner).size(), 24u);

    std::vector<int> bunches;
    for (const auto& r : test::sync_peer().requests()) {
        if (!r.in_batch) bunches.push_back(0);
        else if (!bunches.empty() && r.path.starts_with("/gmail/v1/users/me/messages/")) {
            ++bunches.back();
            EXPECT_EQ(r.param("format"), "full");
        }
    }
    EXPECT_EQ(bunches, (std::vector<int>{10, 10, 5}));
    EXPECT_EQ(log.count_starting_with("CVTListSyncThreadParseMessagesOperation batch error"), 1);

    // Nothing to add: no request at all.
    test::sync_peer().clear_requests();
    auto none = make_op<CVTListSyncThreadAddMessagesOperation>();
    none->folder_shadow = env.folder_shadow(owner, "INBOX");
    none->gmail_messages = GmailMessageList{};
    env.run({none});
    EXPECT_TRUE(none->typed_result() && none->typed_result()->empty());
    EXPECT_TRUE(test::sync_peer().requests().empty());
}

TEST_F(ThreadListSync, ABunchThatFailsOnTheNetworkKeepsTheEarlierOnesAndStopsTheLaterOnes) {
    auto owner = signed_in_with_folders(bunch_mailbox());
    auto ids = test::sync_peer().message_ids(bunch_mailbox());
    GmailMessageList wanted;
    for (const auto& id : ids) {
        gmail::Message m;
        m.id = gmail::GmailId::from_hex(id);
        wanted.push_back(m);
    }
    // A message of the second bunch makes the server drop the whole batch connection.
    testpeer::Fault dropped;
    dropped.path_prefix = "/gmail/v1/users/me/messages/" + ids[14];
    dropped.drop_connection = true;
    auto fault = test::sync_peer().inject_fault(dropped);
    test::sync_peer().clear_requests();
    auto add = make_op<CVTListSyncThreadAddMessagesOperation>();
    add->folder_shadow = env.folder_shadow(owner, "INBOX");
    add->gmail_messages = wanted;
    env.run({add});
    test::sync_peer().clear_fault(fault);
    ASSERT_TRUE(add->error());
    auto stored = messages(owner);
    EXPECT_EQ(stored.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(stored.contains(ids[i])) << i;
    for (const auto& r : test::sync_peer().requests()) EXPECT_NE(r.path, "/gmail/v1/users/me/messages/" + ids[20]);
}

// Two accounts of the store follow one Gmail mailbox: one fetches every listed thread, the other reuses the
// stored copies of threads whose history id has not moved. After every scripted change both stores agree.
TEST_F(ThreadListSync, AFrugalRefreshEndsInTheSameStoreAsFetchingEveryThread) {
    const std::string mail = "frugal@vantor.test";
    static bool made = (make_mailbox(mail, 30, true), true);
    (void)made;
    auto& peer = test::sync_peer();
    auto all = signed_in_with_folders(mail);
    auto frugal = signed_in_with_folders(mail);
    auto work = env.folders(all);
    std::string work_label;
    for (const auto& [label, row] : work) {
        if (row.name == "Work") work_label = label;
    }
    ASSERT_FALSE(work_label.empty());

    auto refresh_both = [&](const std::string& step) -> int {
        SCOPED_TRACE(step);
        sync(all, "INBOX", false);
        peer.clear_requests();
        sync(frugal, "INBOX", true);
        int units = quota_units(peer.requests());
        EXPECT_EQ(messages(all), messages(frugal));
        EXPECT_EQ(sort_rows(all), sort_rows(frugal));
        return units;
    };
    refresh_both("first synchronisation");
    refresh_both("second refresh records what the first one stored");
    // labels.get of the inbox and one threads.list page: nothing else is asked.
    EXPECT_EQ(refresh_both("idle refresh"), 11);

    auto ids = peer.message_ids(mail);  // oldest first
    auto thread_of = [&](const std::string& id) { return std::get<3>(messages(all).at(id)); };

    testpeer::NewMessage reply;
    reply.rfc822 = message_text("Re: topic 28", "t28new", "t28m0");
    reply.label_ids = {"INBOX", "UNREAD"};
    auto added = peer.add_message(mail, reply);
    testpeer::NewMessage fresh;
    fresh.rfc822 = message_text("brand new", "fresh");
    peer.add_message(mail, fresh);
    int units = refresh_both("new messages");
    EXPECT_EQ(thread_of(added.id), thread_of(ids[ids.size() - 5]));  // thread 28: t28m0, t28m1
    EXPECT_LT(units, 100);

    peer.modify_labels(mail, ids[5], {work_label, "STARRED"}, {});
    refresh_both("labels added");
    peer.modify_labels(mail, ids[5], {}, {"STARRED"});
    peer.modify_labels(mail, ids[0], {}, {"UNREAD"});
    refresh_both("labels removed");
    EXPECT_TRUE(std::get<0>(messages(frugal).at(ids[5])).contains(work_label));

    // The newest message of a thread of three is archived while the older ones stay in the inbox (thread 26):
    // its inbox row keeps naming it, so every page takes the inbox from it again and a stored copy must put
    // nothing back wrongly.
    peer.modify_labels(mail, ids[ids.size() - 7], {}, {"INBOX"});
    refresh_both("newest message archived");
    EXPECT_LE(refresh_both("idle after archiving"), 25);

    // The newest message of a thread of three (thread 29), and a thread of one (thread 3), are deleted on Gmail.
    auto doomed_thread = thread_of(ids[ids.size() - 1]);
    auto single = thread_of(ids[6]);
    peer.delete_message(mail, ids[ids.size() - 1]);
    peer.delete_message(mail, ids[6]);
    refresh_both("messages deleted");
    EXPECT_FALSE(inbox_threads(frugal).contains(single));

    // Every message of a thread leaves the inbox.
    auto moved = thread_of(ids[10]);
    for (const auto& [id, row] : messages(all)) {
        if (std::get<3>(row) == moved) peer.modify_labels(mail, id, {}, {"INBOX"});
    }
    refresh_both("thread moved out of the folder");
    EXPECT_FALSE(inbox_threads(frugal).contains(moved));
    EXPECT_TRUE(inbox_threads(frugal).contains(doomed_thread));

    EXPECT_LE(refresh_both("idle again"), 25);
}

TEST_F(ThreadListSync, ALabelGmailReportsEmptyIsClearedLocally) {
    const std::string mail = "cleared@vantor.test";
    static bool made = (make_mailbox(mail, 5, false), true);
    (void)made;
    auto owner = signed_in_with_folders(mail);
    std::string work;
    for (const auto& [label, row] : env.folders(owner)) {
        if (row.name == "Work") work = label;
    }
    sync(owner, work);
    auto stored = messages(owner);
    ASSERT_EQ(stored.size(), 1u);  // thread 0 is the only one at work
    auto id = stored.begin()->first;
    EXPECT_TRUE(std::get<0>(stored.at(id)).contains(work));

    test::sync_peer().modify_labels(mail, id, {}, {work});
    sync(owner, work);
    EXPECT_EQ(std::get<0>(messages(owner).at(id)), (std::set<std::string>{"INBOX", "UNREAD"}));
    EXPECT_EQ(env.folders(owner)[work].messages_total, 0);
}

// Real mail through the synchronisation, as Gmail serves it: a quoted-printable text keeps what its "=3D"
// stood for; a patch shown inline and a page sent as the only part come with their data in the message and
// are attachments with their files, the page also the body.
TEST_F(ThreadListSync, RealMailShapesAreStoredWhole) {
    const std::string mail = "shapes@vantor.test";
    auto& peer = test::sync_peer();
    peer.add_account(mail);
    auto add = [&](const std::string& subject, const std::string& headers, const std::string& body) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: " + subject +
                   "\r\nMIME-Version: 1.0\r\n" + headers + "\r\n" + body;
        m.label_ids = {"INBOX"};
        return peer.add_message(mail, m).id;
    };
    auto code = add("code point", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
                    "U=3D3026 =E2=80=94 see =\r\nabove");
    auto patch = add("patch", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                     "--b\r\nContent-Type: text/plain\r\n\r\nFix attached.\r\n--b\r\nContent-Type: text/x-diff\r\n"
                     "Content-Disposition: inline; filename=\"fix.patch\"\r\n\r\n+a=1\n\r\n--b--\r\n");
    auto page = add("page", "Content-Type: text/html; name=\"page.html\"\r\nContent-Disposition: inline; filename=\"page.html\"\r\n",
                    "<p>Hello</p>");
    auto owner = signed_in_with_folders(mail);
    sync(owner, "INBOX");

    using Stored = std::tuple<std::string, std::string, std::vector<std::string>>;  // text, html, attachments
    auto stored = env.write([&](os::Transaction& t) {
        std::map<std::string, Stored> out;
        for (auto& m : t.fetch_existing<CVTAccount>(owner)->messages()) {
            std::vector<std::string> attachments;
            for (auto& a : m->attachments()) {
                attachments.push_back(a->name().value_or("") + (a->downloaded() == 1 ? " on disk" : " not on disk"));
            }
            out[m->gmailMessageId().value_or("")] = {m->text().value_or(""), m->html().value_or(""), attachments};
        }
        return out;
    });
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[code], Stored("U=3026 — see above", "", {}));
    EXPECT_EQ(stored[patch], Stored("Fix attached.", "", {"fix.patch on disk"}));
    EXPECT_EQ(stored[page], Stored("", "<p>Hello</p>", {"page.html on disk"}));
}

// A message whose part data is not base64url is stored with that part marked unreadable and logged, so the
// next refresh does not fetch it again.
TEST_F(ThreadListSync, AMessageWithAPartThatCannotBeReadIsStoredOnce) {
    const std::string mail = "damaged@vantor.test";
    auto& peer = test::sync_peer();
    peer.add_account(mail);
    testpeer::NewMessage m;
    m.rfc822 = "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: damaged\r\n\r\nBody text";
    m.label_ids = {"INBOX"};
    auto added = peer.add_message(mail, m);
    testpeer::Fault damage;
    damage.path_regex = "/(threads/" + added.thread_id + "|messages/" + added.id + ")$";
    damage.rewrite_body = [](std::string& body) {
        auto reply = nlohmann::json::parse(body);
        std::function<void(nlohmann::json&)> spoil = [&](nlohmann::json& node) {
            if (node.is_object()) {
                for (auto& [key, value] : node.items()) {
                    if (key == "data" && value.is_string()) {
                        value = "**not base64url**";
                    } else {
                        spoil(value);
                    }
                }
            } else if (node.is_array()) {
                for (auto& item : node) spoil(item);
            }
        };
        spoil(reply);
        body = reply.dump();
    };
    int fault = peer.inject_fault(damage);
    auto owner = signed_in_with_folders(mail);
    test::LogCapture log;
    sync(owner, "INBOX");
    auto text = env.write([&](os::Transaction& t) {
        std::map<std::string, std::string> out;
        for (auto& message : t.fetch_existing<CVTAccount>(owner)->messages()) {
            out[message->gmailMessageId().value_or("")] = message->text().value_or("");
        }
        return out;
    });
    EXPECT_EQ(text, (std::map<std::string, std::string>{{added.id, "[A part of this message could not be read.]"}}));
    EXPECT_EQ(log.count_starting_with("unreadable body part"), 1);

    peer.clear_requests();
    sync(owner, "INBOX");
    for (const auto& r : peer.requests()) {
        EXPECT_FALSE(r.path.ends_with(added.thread_id) || r.path.ends_with(added.id)) << r.path;
    }
    peer.clear_fault(fault);
}

// The stop rule of a refresh that has read its 200 threads: go on only while the pages reach back later than
// one calendar day before the newest stored message.
TEST_F(ThreadListSync, ARefreshGoesOnWhileItsPagesAreLaterThanADayBeforeTheNewestMessage) {
    auto owner = env.account("rule@vantor.test");
    env.folder(owner, folder_type::inbox, "INBOX");
    auto folder = env.folder_shadow(owner, "INBOX");
    auto newest = os::Date(std::chrono::seconds(1765000000));
    auto limit = newest - std::chrono::hours(24);  // the test runs in UTC, where a day is 24 hours
    struct Case {
        const char* name;
        std::uint64_t counter;
        bool load_more;
        std::optional<os::Date> seen, max_date;
        bool stops;
    };
    const std::vector<Case> cases{
        {"fewer than 200 threads read", 199, false, limit, newest, false},
        {"later than the limit", 200, false, limit + std::chrono::seconds(1), newest, false},
        {"equal to the limit", 200, false, limit, newest, true},
        {"loading more", 200, true, limit + std::chrono::hours(1), newest, true},
        {"no page dated", 200, false, std::nullopt, newest, true},
        {"no newest message", 200, false, limit, std::nullopt, true},
    };
    setenv("TZ", "UTC", 1);
    tzset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto roller = make_op<CVTListSyncThreadRollerOperation>();
        roller->folder_shadow = std::make_shared<CVTFolderShadow>(*folder);
        roller->folder_shadow->max_message_date = c.max_date;
        roller->max_results = 200;
        roller->progressive_counter = c.counter;
        roller->load_more = c.load_more;
        roller->set_last_seen_date(c.seen);
        EXPECT_EQ(roller->reached_max(), c.stops);
    }
}

}  // namespace
