// Attachment downloads against the Gmail test server and a real store: files written whole and marked, the
// filters and force, a failing and a cancelled download in the middle of a list, the store step's errors,
// names from mail that try to leave their folder, and the manager's serial queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "AttachmentTestEnvironment.h"
#include "Content/Attachments/CVTAttachmentDownloadOperations.h"
#include "Content/Attachments/CVTAttachmentManager.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTThread.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Files left in the attachment folders of the message besides the attachments themselves.
std::vector<std::string> stray_files(const std::map<std::string, AttachmentTestEnvironment::Row>& rows) {
    // Relies on each attachment having a folder of its own: if two rows shared one, each would be
    // reported as the other's stray file. The folder must also exist for a row whose download
    // failed, since directory_iterator throws on a missing directory and the test would end there.
    std::vector<std::string> out;
    for (const auto& [name, row] : rows) {
        for (const auto& entry : fs::directory_iterator(fs::path(row.path).parent_path())) {
            if (entry.path() != fs::path(row.path)) out.push_back(entry.path().filename().string());
        }
    }
    return out;
}

// No list and an empty list both come out as an empty set, and equal names merge. Where the
// difference matters, a test has to look at typed_result itself.
std::set<std::string> names_of(const std::optional<CVTAttachmentShadows>& shadows) {
    std::set<std::string> out;
    if (shadows) {
        for (const auto& s : *shadows) out.insert(s->name);
    }
    return out;
}

// Fixture for the download operations. Its helpers build an operation from a stored message, run()
// carries it out, and the tests then compare three records of the outcome: the attachment rows in
// the store, the files at their paths, and the requests the test server received.
class AttachmentDownloads : public ::testing::Test, public AttachmentTestEnvironment {
protected:
    // Builds the operation without running it, so a test can inject faults first or clear the
    // recorded requests. Each call makes a new shadow from the message as it is stored at that
    // moment.
    std::shared_ptr<CVTAttachmentsMessageOperation> message_download(const os::ObjectID& id,
                                                                     attachment_type_filter filter = attachment_type_filter::all,
                                                                     bool force = false) {
        auto op = make_op<CVTAttachmentsMessageOperation>();
        // The stored message is touched only inside the transaction; what leaves it is the shadow.
        op->message_shadow = write([&](os::Transaction& t) {
            return std::make_shared<CVTMessageShadow>(*t.fetch_existing<CVTMessage>(id));
        });
        op->filter_type = filter;
        op->force = force;
        return op;
    }
    // The order in which a download of the message takes its attachments (the store's order).
    std::vector<std::string> download_order(const os::ObjectID& id) {
        // Runs the extract step alone, so asking for the order downloads nothing. If that step
        // fails the list is empty, which is why callers check for three names before indexing.
        auto extract = make_op<CVTAttachmentsMessageExtractOperation>();
        // This download is built for its message shadow only and is dropped without being run.
        extract->message_shadow = message_download(id)->message_shadow;
        run({extract});
        std::vector<std::string> names;
        auto shadows = extract->typed_result().value_or(CVTAttachmentShadows{});
        for (const auto& s : shadows) names.push_back(s->name);
        return names;
    }
    // Ties a fault to one attachment of one message, so the message's other downloads are answered
    // normally. The fault is taken by value: the caller's copy keeps no path and can be used
    // again. A fault that only delays works the same way.
    void fail_download_of(const os::ObjectID& message, const std::string& name, testpeer::Fault fault) {
        auto gmail_id = write([&](os::Transaction& t) { return *t.fetch_existing<CVTMessage>(message)->gmailMessageId(); });
        // The path has the form messages/<message id>/attachments/<attachment id>. An unknown name
        // would give an empty row and leave the prefix ending at "/attachments/", which matches
        // each attachment of the message.
        fault.path_prefix = "/gmail/v1/users/me/messages/" + gmail_id + "/attachments/" + attachments(message)[name].attachment_id;
        content_peer().inject_fault(fault);
    }
    // The counter kept on the message itself, separate from the attachments' own downloaded marks.
    // Tests check both, because one could change without the other.
    std::int16_t downloaded_count(const os::ObjectID& message) {
        return write([&](os::Transaction& t) { return t.fetch_existing<CVTMessage>(message)->attachmentDownloadedCount(); });
    }

    // Two files and three inline images, so the filter tests expect 2 and 3. The text of notes.txt
    // has its length spelled out (4 + 1 + 3 + 2 = 10 bytes) because a string built from the bare
    // literal would end at the zero byte, after "line".
    const std::vector<ServedPart> mixed{file_part("report.pdf", "%PDF-1.4 report", "application/pdf"),
                                        file_part("notes.txt", std::string("line\0two\r\n", 10)),
                                        inline_image("img1", "\x89PNG one"), inline_image("img2", "\x89PNG two"),
                                        inline_image("img3", "\x89PNG three")};
    // Each file has different bytes, so contents written to the wrong path show up. The store
    // decides which of them comes first; tests ask download_order instead of assuming a, b, c.
    const std::vector<ServedPart> three{file_part("a.txt", "first file"), file_part("b.txt", "second file"),
                                       file_part("c.txt", "third file")};
};

// Three runs over one message: the first fetches all five parts, the second finds nothing left to
// do, and the forced one fetches all five again.
TEST_F(AttachmentDownloads, FilesAreWrittenWholeAndMarkedThenSkippedUnlessForced) {
    auto id = stored_with("five parts", mixed);
    auto before = std::chrono::system_clock::now();
    auto first = message_download(id);
    run({first});
    ASSERT_FALSE(first->error()) << first->error()->text();
    EXPECT_EQ(names_of(first->typed_result()), (std::set<std::string>{"report.pdf", "notes.txt", "img1", "img2", "img3"}));
    auto rows = attachments(id);
    EXPECT_EQ(file_text(rows["report.pdf"].path), "%PDF-1.4 report");
    // The expected text needs the explicit length too, or the comparison would stop before the
    // zero byte.
    EXPECT_EQ(file_text(rows["notes.txt"].path), std::string("line\0two\r\n", 10));
    EXPECT_EQ(file_text(rows["img3"].path), "\x89PNG three");
    for (const auto& [name, row] : rows) EXPECT_EQ(row.downloaded, 1) << name;
    EXPECT_TRUE(stray_files(rows).empty());
    EXPECT_EQ(downloaded_count(id), 5);
    write([&](os::Transaction& t) {  // the thread shows the change
        auto thread = t.fetch_existing<CVTMessage>(id)->thread();
        ASSERT_TRUE(thread && thread->last_change_date());
        // The start time is cut to the precision of the store's dates and given a second of slack,
        // so rounding cannot make a fresh change look older than the run.
        EXPECT_GE(*thread->last_change_date(), std::chrono::time_point_cast<os::Date::duration>(before) - 1s);
    });
    EXPECT_EQ(attachment_requests().size(), 5u);

    // Forgets the five requests of the first run, so the checks below count only what the later
    // runs ask for.
    content_peer().clear_requests();
    auto again = message_download(id);
    run({again});
    EXPECT_FALSE(again->error());
    // Having nothing to do still ends with a result, an empty list. names_of would not tell that
    // from no result at all.
    ASSERT_TRUE(again->typed_result());
    EXPECT_TRUE(again->typed_result()->empty());
    EXPECT_TRUE(attachment_requests().empty());

    auto forced = message_download(id, attachment_type_filter::all, true);
    run({forced});
    EXPECT_EQ(forced->typed_result()->size(), 5u);
    // Five and not ten: the log was cleared after the first run and the second run added nothing.
    EXPECT_EQ(attachment_requests().size(), 5u);
    EXPECT_TRUE(stray_files(attachments(id)).empty());
}

TEST_F(AttachmentDownloads, FiltersTakeFilesOrInlineParts) {
    struct Case {
        attachment_type_filter filter;
        std::set<std::string> names;
    };
    for (const auto& c : {Case{attachment_type_filter::external, {"report.pdf", "notes.txt"}},
                          Case{attachment_type_filter::not_external, {"img1", "img2", "img3"}}}) {
        // Each filter gets a message of its own; on a shared one the files marked by the first
        // case would distort the count of the second.
        auto id = stored_with("filter " + std::to_string(raw_value(c.filter)), mixed);
        auto op = message_download(id, c.filter);
        run({op});
        EXPECT_EQ(names_of(op->typed_result()), c.names);
        EXPECT_EQ(downloaded_count(id), static_cast<std::int16_t>(c.names.size()));
        // count on a set gives 1 or 0, the same values as the downloaded mark, so this line checks
        // both the parts taken and those left alone.
        for (const auto& [name, row] : attachments(id)) EXPECT_EQ(row.downloaded, c.names.count(name)) << name;
    }
}

TEST_F(AttachmentDownloads, FailingMiddleDownloadKeepsTheOthersAndEndsWithItsError) {
    struct Case {
        const char* what;
        testpeer::Fault fault;
    };
    testpeer::Fault not_found;
    not_found.status = 404;
    testpeer::Fault dropped;
    dropped.drop_connection = true;
    // Two ways to fail: an answer with an error status, and a connection that ends without an
    // answer.
    for (const auto& c : {Case{"404", not_found}, Case{"dropped connection", dropped}}) {
        SCOPED_TRACE(c.what);
        auto id = stored_with(std::string("three files ") + c.what, three);
        auto order = download_order(id);
        ASSERT_EQ(order.size(), 3u);
        // The fault goes on the second attachment in store order, so there is one download before
        // it and one after it to prove that the list goes on.
        fail_download_of(id, order[1], c.fault);

        auto op = message_download(id);
        run({op});
        ASSERT_TRUE(op->error());
        // An error leaves no result, even though two files were stored. What did succeed can be
        // read only from the store.
        EXPECT_FALSE(op->result());
        auto rows = attachments(id);
        EXPECT_EQ(rows[order[0]].downloaded, 1);
        EXPECT_EQ(rows[order[2]].downloaded, 1);
        EXPECT_EQ(rows[order[1]].downloaded, 0);
        EXPECT_FALSE(fs::exists(rows[order[1]].path));  // no half file
        EXPECT_TRUE(stray_files(rows).empty());
        const std::map<std::string, std::string> bytes{{"a.txt", "first file"}, {"b.txt", "second file"}, {"c.txt", "third file"}};
        EXPECT_EQ(file_text(rows[order[0]].path), bytes.at(order[0]));
        EXPECT_EQ(file_text(rows[order[2]].path), bytes.at(order[2]));
        EXPECT_EQ(downloaded_count(id), 2);
        // The fault has to go before the retry, which asks for the same path.
        content_peer().clear_faults();

        // The next run fetches only what is missing.
        content_peer().clear_requests();
        auto retry = message_download(id);
        run({retry});
        // The result lists what this run fetched, not everything the message has: one name here,
        // while the counter goes from 2 to 3.
        EXPECT_EQ(names_of(retry->typed_result()), std::set<std::string>{order[1]});
        EXPECT_EQ(downloaded_count(id), 3);
    }
}

// The first and third downloads fail with different codes, so the error shows which one was kept:
// 404 from the first, where a later failure replacing it would give 400. The middle file is still
// stored.
TEST_F(AttachmentDownloads, TwoFailingDownloadsEndWithTheFirstError) {
    auto id = stored_with("three files, two failing", three);
    auto order = download_order(id);
    ASSERT_EQ(order.size(), 3u);
    testpeer::Fault not_found;
    not_found.status = 404;
    testpeer::Fault bad_request;
    bad_request.status = 400;
    fail_download_of(id, order[0], not_found);
    fail_download_of(id, order[2], bad_request);

    auto op = message_download(id);
    run({op});
    ASSERT_TRUE(op->error());
    EXPECT_EQ(op->error()->code(), 404) << op->error()->text();
    EXPECT_EQ(attachments(id)[order[1]].downloaded, 1);
    EXPECT_EQ(downloaded_count(id), 1);
    content_peer().clear_faults();
}

TEST_F(AttachmentDownloads, CancelledDownloadLeavesNoFileAndStopsTheRest) {
    auto id = stored_with("three files, cancelled", three);
    auto order = download_order(id);
    testpeer::Fault slow;
    // Long enough that the answer is still held when the cancel comes, about 200 ms after the
    // first file is seen stored.
    slow.delay = 1500ms;
    fail_download_of(id, order[1], slow);

    // The completion below writes to these by reference, so they must outlive the operation; the
    // test waits for it to finish before it returns.
    std::optional<CVTAttachmentShadows> received;
    std::optional<CVTError> error;
    bool completed = false;
    // The manager hands back the operation here instead of the test calling
    // fetch_message_attachments, so the test can run it on its own queue and keep hold of it to
    // cancel.
    auto op = write([&](os::Transaction& t) {
        return CVTAttachmentManager::shared().fetch_message_attachments_op(
            *t.fetch_existing<CVTMessage>(id), attachment_type_filter::all, false,
            [&](std::optional<CVTAttachmentShadows> list, std::optional<CVTError> e) {
                received = std::move(list);
                error = std::move(e);
                completed = true;
            });
    });
    ASSERT_TRUE(op);
    OperationQueue queue("cancel test", 1);
    queue.add_operation(op);
    // Once the first file is stored the second request is on its way (held by the server).
    ASSERT_TRUE(main_queue::spin_until([&] { return attachments(id)[order[0]].downloaded == 1; }, 10s));
    std::this_thread::sleep_for(200ms);
    op->cancel();
    ASSERT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 10s));
    queue.wait_until_all_finished();
    std::this_thread::sleep_for(2s);  // past the held answer: nothing may arrive late

    // A cancelled download still calls its completion, with neither a list nor an error. That pair
    // is how a caller can tell it from a run with nothing to fetch, which gives an empty list.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(received);
    EXPECT_FALSE(error);
    auto rows = attachments(id);
    EXPECT_EQ(rows[order[1]].downloaded, 0);
    EXPECT_FALSE(fs::exists(rows[order[1]].path));
    EXPECT_EQ(rows[order[2]].downloaded, 0);
    EXPECT_TRUE(stray_files(rows).empty());
    EXPECT_EQ(attachment_requests().size(), 2u);  // the third was never asked for
    // The file stored before the cancel stays and stays counted.
    EXPECT_EQ(downloaded_count(id), 1);
}

// Runs the store step by itself with bodies made by hand, so each refusal can be provoked without
// a server answer. After each one there must be an error, no file, and no change to the counter.
TEST_F(AttachmentDownloads, StoreStepRefusesWhatItCannotWrite) {
    auto id = stored_with("store step", three);
    // Gives a null shadow if no attachment has the name.
    auto shadow_of = [&](const std::string& name) {
        return write([&](os::Transaction& t) {
            for (auto& a : t.fetch_existing<CVTMessage>(id)->attachments()) {
                if (a->name() == name) return std::make_shared<CVTAttachmentShadow>(*a);
            }
            return CVTAttachmentShadowPtr();
        });
    };
    // The shadow is taken before the record is removed, so it still points to an attachment the
    // store no longer has.
    auto deleted = shadow_of("c.txt");
    write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAttachment>(deleted->attachment)); });
    struct Case {
        const char* what;
        std::optional<gmail::MessagePartBody> body;
        CVTAttachmentShadowPtr shadow;
        CVTError error;
    };
    // Each case breaks one thing. The percent signs lie outside the base64url alphabet, while the
    // deleted record comes with well-formed data, so the missing record is what must be reported.
    for (const auto& c : {Case{"no body", std::nullopt, shadow_of("a.txt"), CVTError(data_error::missing_body_part)},
                          Case{"no data", gmail::MessagePartBody{"x", 4, std::nullopt}, shadow_of("a.txt"),
                               CVTError(data_error::cannot_save_attachment_to_disk)},
                          Case{"not base64url", gmail::MessagePartBody{"x", 4, "%%%%"}, shadow_of("b.txt"),
                               CVTError(data_error::cannot_save_attachment_to_disk)},
                          Case{"record deleted", gmail::MessagePartBody{"x", 4, "YWJj"}, deleted,
                               CVTError(data_error::missing_attachment)}}) {
        SCOPED_TRACE(c.what);
        auto op = make_op<CVTSingleAttachmentParseOperation>();
        op->part_body = c.body;
        op->attach_shadow = c.shadow;
        run({op});
        ASSERT_TRUE(op->error());
        EXPECT_EQ(*op->error(), c.error);
        // The path comes from the shadow because the deleted attachment has no row to read it
        // from.
        EXPECT_FALSE(fs::exists(c.shadow->path));
    }
    EXPECT_EQ(downloaded_count(id), 0);
}

// An attachment with no id to fetch it by, and not yet downloaded, is passed over quietly: the run
// has no error and its result simply lacks b.txt.
TEST_F(AttachmentDownloads, ThreadDownloadLeavesOutAnAttachmentWithoutGmailId) {
    auto id = stored_with("thread download", three);
    write([&](os::Transaction& t) {
        for (auto& a : t.fetch_existing<CVTMessage>(id)->attachments()) {
            if (a->name() == "b.txt") a->set_gmailAttachmentId(std::nullopt);
        }
    });
    auto op = make_op<CVTAttachmentsThreadOperation>();
    op->thread_shadow = write([&](os::Transaction& t) {
        return std::make_shared<CVTThreadShadow>(*t.fetch_existing<CVTMessage>(id)->thread());
    });
    run({op});
    EXPECT_FALSE(op->error());
    EXPECT_EQ(names_of(op->typed_result()), (std::set<std::string>{"a.txt", "c.txt"}));

    auto gone = make_op<CVTAttachmentsThreadOperation>();  // no thread: the extract fails, nothing is fetched
    // The thread download above left two requests in the log, which would hide whether this run
    // asked for anything.
    content_peer().clear_requests();
    run({gone});
    ASSERT_TRUE(gone->error());
    EXPECT_EQ(*gone->error(), CVTError(data_error::missing_thread));
    EXPECT_TRUE(attachment_requests().empty());
}

// A part whose data came with its message was written when the message was stored and has no id to fetch it
// by: a forced download counts it as done and asks Gmail for the others only.
TEST_F(AttachmentDownloads, PartsWrittenWithTheirMessageAreNotFetched) {
    // Written with raw headers since it is both inline and named, a mix the tests' other parts do
    // not have.
    const ServedPart patch{"Content-Type: text/x-diff\r\nContent-Disposition: inline; filename=\"fix.patch\"\r\n", "+a=1\n"};
    auto id = stored_with("patch and file", {file_part("a.txt", "first file"), patch});
    auto rows = attachments(id);
    ASSERT_EQ(rows.size(), 2u);
    // Already marked before any download operation has run.
    EXPECT_EQ(rows["fix.patch"].downloaded, 1);
    EXPECT_EQ(file_text(rows["fix.patch"].path), "+a=1\n");

    auto forced = message_download(id, attachment_type_filter::all, true);
    run({forced});
    EXPECT_FALSE(forced->error()) << forced->error()->text();
    EXPECT_EQ(names_of(forced->typed_result()), (std::set<std::string>{"a.txt", "fix.patch"}));
    // Compares the ids asked for, not just their number: one request, for a.txt, although the
    // result above names both parts.
    EXPECT_EQ(attachment_requests(), std::vector<std::string>{rows["a.txt"].attachment_id});
}

TEST_F(AttachmentDownloads, BunchTakesTheNewestAttachmentNotYetDownloaded) {
    auto older = stored_with("older", {file_part("old.txt", "old")});
    auto newer = stored_with("newer", {file_part("new.txt", "new")});
    write([&](os::Transaction& t) {  // dates apart: the newer message is a day later
        auto a = t.fetch_existing<CVTMessage>(newer)->attachments().front();
        a->set_date(*a->date() + std::chrono::hours(24));
    });
    // No message is given to this operation; it picks from the whole store. Both attachments are
    // waiting, yet only the newer is taken and the older keeps its 0.
    auto op = make_op<CVTAttachmentsFetchBunchOperation>();
    run({op});
    EXPECT_EQ(names_of(op->typed_result()), std::set<std::string>{"new.txt"});
    EXPECT_EQ(attachments(older)["old.txt"].downloaded, 0);
}

TEST_F(AttachmentDownloads, HostileNamesFromMailStayInTheirFolder) {
    // With ".txt" this makes 304 characters, over the 255 bytes that common Linux file systems
    // allow for one file name.
    std::string long_name(300, 'n');
    auto id = stored_with("hostile names", {file_part("../../escape.txt", "one"), file_part("a/b.txt", "two"),
                                            file_part("..", "three"), file_part(long_name + ".txt", "four")});
    auto folder = write([&](os::Transaction& t) {
        return fs::path(CVTPathUtility::message_folder(*t.fetch_existing<CVTMessage>(id), false));
    });
    auto op = message_download(id);
    run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto rows = attachments(id);
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> contents;
    for (const auto& [name, row] : rows) {
        fs::path path(row.path);
        // Two levels up from the file must be the message's folder: message folder, attachment
        // folder, file. A name that climbed out or added a folder would change the depth.
        EXPECT_EQ(path.parent_path().parent_path(), folder) << name;  // the attachment's own folder, inside
        EXPECT_LE(path.filename().string().size(), 255u);
        EXPECT_EQ(row.downloaded, 1) << name;
        contents.insert(file_text(path));
    }
    // Four different contents show that no file was written over another.
    EXPECT_EQ(contents, (std::set<std::string>{"one", "two", "three", "four"}));
    // Only the last part of a path is kept as the name: "../../escape.txt" is stored as
    // "escape.txt" and "a/b.txt" as "b.txt".
    EXPECT_TRUE(rows.count("escape.txt") && rows.count("b.txt"));
    // The place the raw name would reach if it were joined to the message's folder.
    EXPECT_TRUE(fs::exists(folder / ".." / ".." / "escape.txt") == false);
}

TEST_F(AttachmentDownloads, ManagerRunsDownloadsOneAfterAnother) {
    auto first = stored_with("first of two", three);
    auto second = stored_with("second of two", {file_part("d.txt", "fourth file")});
    std::mutex lock;
    std::vector<std::pair<std::string, std::size_t>> completions;
    // Makes a completion that notes its label and list size. The label is copied into it, but the
    // lock and the list are held by reference, so the test must wait for each completion before it
    // ends.
    auto record = [&](std::string which) {
        return [&, which](std::optional<CVTAttachmentShadows> list, std::optional<CVTError> error) {
            std::lock_guard guard(lock);
            EXPECT_FALSE(error);
            // 99 stands for no list at all, so it cannot be mistaken for an empty one, which is
            // recorded as 0.
            completions.emplace_back(which, list ? list->size() : 99);
        };
    };
    // Both downloads are requested back to back, the second without waiting for the first, so
    // their order is up to the manager's queue.
    write([&](os::Transaction& t) {
        auto& manager = CVTAttachmentManager::shared();
        manager.fetch_message_attachments(*t.fetch_existing<CVTMessage>(first), attachment_type_filter::all, false, record("first"));
        manager.fetch_message_attachments(*t.fetch_existing<CVTMessage>(second), attachment_type_filter::all, false, record("second"));
    });
    ASSERT_TRUE(main_queue::spin_until([&] { std::lock_guard guard(lock); return completions.size() == 2; }, 20s));
    CVTAttachmentManager::shared().attachment_queue.wait_until_all_finished();
    // The completions come in the order of the calls, with three files and then one.
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, std::size_t>>{{"first", 3}, {"second", 1}}));
    auto requests = attachment_requests();
    ASSERT_EQ(requests.size(), 4u);
    // Three requests and then one make four; the last must belong to the second message.
    EXPECT_EQ(requests.back(), attachments(second)["d.txt"].attachment_id);  // never interleaved

    // Nothing left to fetch: an empty list and no error.
    write([&](os::Transaction& t) {
        CVTAttachmentManager::shared().fetch_message_attachments(*t.fetch_existing<CVTMessage>(first),
                                                                 attachment_type_filter::all, false, record("again"));
    });
    ASSERT_TRUE(main_queue::spin_until([&] { std::lock_guard guard(lock); return completions.size() == 3; }, 20s));
    EXPECT_EQ(completions.back(), (std::pair<std::string, std::size_t>{"again", 0}));
}

}  // namespace
