/*
 * Runs the .eml and TNEF import operations against a test store and checks the threads, messages
 * and attachment files they leave behind. Each test builds a RawStore, writes fixture bytes to a
 * file, and has run() put one operation through a queue and wait for it, so its result or error
 * can be read straight away. Stored objects are then fetched again by object id in a new
 * transaction, so the checks see what was stored and not what the operation still holds. The tests
 * also check what has to be gone: temporary copies, the files of a removed thread, and rows after
 * a failed import.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "../../Store/StoreTestEnvironment.h"
#include "Content/Raw/CVTRawMessageDataOperations.h"
#include "Content/Raw/CVTRawMessageUtility.h"
#include "LogCapture.h"
#include "RawFixtures.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTTempAttachment.h"
#include "Store/Model/CVTTempMessage.h"
#include "Store/Model/CVTThread.h"
#include "FileText.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the account pointer and the file folder go before the
// store environment. Keep `env` first.
struct RawStore {
    StoreTestEnvironment env;
    LogCapture log;
    TempDir files;
    std::shared_ptr<CVTAccount> account;

    // The operations need an owner; with a null one they end in data_error::missing_account, so
    // one account is made up front.
    RawStore() {
        account = env.write([](os::Transaction& t) {
            auto a = t.create<CVTAccount>();
            a->set_mail("me@example.com");
            return a;
        });
    }

    std::string file(const std::string& name, const Bytes& bytes) {
        auto path = (files.path() / name).string();
        write_file(path, bytes);
        return path;
    }

    // Returns the operation once it has finished, holding either a result or an error. A missing
    // path or a null owner is passed on unchanged, which is how the failure test reaches those two
    // errors.
    template <class Op>
    std::shared_ptr<Op> run(std::optional<std::string> path, std::shared_ptr<CVTAccount> owner) {
        auto op = make_op<Op>();
        op->path = std::move(path);
        op->account = std::move(owner);
        OperationQueue queue("raw", 1);
        std::promise<void> done;
        // The callback holds `done` by reference, so the wait below must end before this function
        // returns. It must also run exactly once: a second set_value() would throw
        // std::future_error.
        CVTBaseOperation::chain(queue, {op}, [&](const auto&) { done.set_value(); });
        done.get_future().get();
        return op;
    }

    // The request carries no filter, so the count spans the whole store and not just the objects
    // of one import.
    std::int64_t count(const char* entity) {
        return env.write([&](os::Transaction& t) { return t.count(os::FetchRequest(entity)); });
    }
};

TEST(RawMessageStore, EmlBecomesATemporaryMessageOnAThreadOfItsOwn) {
    RawStore s;
    std::string eml = eml_fixture::multipart_message();
    auto path = s.file("m.eml", Bytes(eml.begin(), eml.end()));
    auto first = s.run<CVTEmlMessageDataOperation>(path, s.account);
    // The same file and account are used again on purpose: equal content must not lead back to the
    // first thread.
    auto second = s.run<CVTEmlMessageDataOperation>(path, s.account);
    ASSERT_FALSE(first->error()) << first->error()->text();
    ASSERT_TRUE(first->typed_result() && second->typed_result());
    auto first_id = (*first->typed_result())->object_id();
    EXPECT_NE(first_id, (*second->typed_result())->object_id()) << "two stored raw messages never share a thread";

    // An ASSERT that fails in here returns from the lambda only, so the checks after the
    // transaction still run.
    s.env.write([&](os::Transaction& t) {
        auto thread = t.fetch_existing<CVTThread>(first_id);
        ASSERT_TRUE(thread);
        EXPECT_EQ(thread->temp(), 1);
        auto messages = thread->messages();
        ASSERT_EQ(messages.size(), 1u);
        auto message = std::dynamic_pointer_cast<CVTTempMessage>(messages[0]);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->subject(), "Weekly update");
        EXPECT_EQ(message->text(), "Hello caf\u00e9");
        // The message's own Gmail id doubles as its Gmail thread id and as that of the thread,
        // while threadId stays 0.
        EXPECT_EQ(message->threadId(), 0u);
        EXPECT_EQ(message->gmailThreadId(), message->gmailMessageId());
        EXPECT_EQ(message->gmailThreadId(), thread->gmailThreadId());
        EXPECT_EQ(message->from()->mail(), "ann@example.com");
        EXPECT_EQ(message->from()->fullName(), "Ann Example");
        EXPECT_EQ(message->to().size(), 2u);
        EXPECT_EQ(message->cc().size(), 2u);
        EXPECT_EQ(message->replyTo().size(), 1u);

        auto attachments = message->attachments();
        ASSERT_EQ(attachments.size(), 5u);
        std::map<std::string, std::shared_ptr<CVTAttachment>> by_name;
        // Equal names would fold into one map entry, so the count of five is taken from the list
        // and not from the map.
        for (auto& a : attachments) by_name[*a->name()] = a;
        auto image = by_name.at("Unknown");
        EXPECT_NE(std::dynamic_pointer_cast<CVTTempAttachment>(image), nullptr);
        EXPECT_EQ(image->external(), 0);
        EXPECT_EQ(image->contentId(), "logo@x");
        EXPECT_EQ(image->is_temp(), 1);
        EXPECT_EQ(image->date(), message->date());
        auto pdf = by_name.at("Unknown.pdf");
        EXPECT_EQ(pdf->external(), 1);
        EXPECT_EQ(pdf->contentId(), "") << "a part without content id read from .eml has the empty text";
        EXPECT_EQ(pdf->is_pdf(), 1);
        // Eight is the byte length of "%PDF-1.4", so the recorded size agrees with the file read
        // back below.
        EXPECT_EQ(pdf->size(), 8);
        EXPECT_EQ(file_text(CVTPathUtility::attachment_path(*pdf)), "%PDF-1.4");
    });
    // fs::is_empty throws for a missing folder, so the root itself must still exist after a
    // successful import; only its content goes.
    EXPECT_TRUE(fs::is_empty(CVTRawMessageUtility::temporary_root())) << "the temporary copies go after storing";
    EXPECT_EQ(s.log.count_starting_with("write_local_attachment_to_disk"), 0);
}

TEST(RawMessageStore, TnefFilesAndTheirAttachments) {
    RawStore s;
    auto op = s.run<CVTTnefMessageDataOperation>(s.file("winmail.dat", tnef_fixture::named_attachments().bytes()), s.account);
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto thread_id = (*op->typed_result())->object_id();
    std::string message_folder;
    s.env.write([&](os::Transaction& t) {
        auto message = t.fetch_existing<CVTThread>(thread_id)->messages().at(0);
        EXPECT_EQ(message->from()->mail(), "fallback@example.com");
        EXPECT_EQ(message->html(), "<b>\u00e9</b>");
        std::vector<std::string> names;
        for (auto& a : message->attachments()) {
            names.push_back(*a->name());
            EXPECT_FALSE(a->contentId()) << "TNEF attachments have no content id";
            EXPECT_EQ(a->external(), 1);
            auto path = fs::path(CVTPathUtility::attachment_path(*a));
            EXPECT_TRUE(fs::exists(path)) << path;
            // size() counts bytes, not characters, which is how common Linux file systems measure
            // their limit of 255 for a name.
            EXPECT_LE(path.filename().string().size(), 255u);
        }
        // Sorting frees the expectation from attachment order. It compares bytes, so the names
        // starting with capitals come before "passwd".
        std::sort(names.begin(), names.end());
        // 251 bytes of the long name plus the 4 of ".pdf" make exactly 255, so the extension
        // survives the cut. "../../etc/passwd" from the same fixture is stored as its last
        // component only.
        std::string long_stored = tnef_fixture::long_name().substr(0, 251) + ".pdf";
        EXPECT_EQ(names, (std::vector<std::string>{"R\u00e9sum\u00e9 \u65e5\u672c.docx", "Untitled Attachment",
                                                   long_stored, "passwd"}));
        // Taken while the message still exists, because the path is needed after its removal.
        message_folder = CVTPathUtility::message_folder(*message, false);
    });
    EXPECT_EQ(s.log.count_starting_with("write_local_attachment_to_disk"), 0);

    // The files go when the temporary message goes.
    ASSERT_TRUE(fs::exists(message_folder));
    // Only the thread is removed by hand; the message row and its folder on disk must go with it.
    s.env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTThread>(thread_id)); });
    EXPECT_FALSE(fs::exists(message_folder));
    EXPECT_EQ(s.count("CVTMessage"), 0);

    // A contact card nested in the file is not an attachment of the message.
    op = s.run<CVTTnefMessageDataOperation>(s.file("contact.dat", tnef_fixture::note_with_nested_items().bytes()), s.account);
    ASSERT_FALSE(op->error());
    s.env.write([&](os::Transaction& t) {
        auto message = t.fetch_existing<CVTThread>((*op->typed_result())->object_id())->messages().at(0);
        // The reader lists three items for this fixture: a .vcf, notes.txt and an .ics. Only the
        // plain file is stored as an attachment.
        ASSERT_EQ(message->attachments().size(), 1u);
        EXPECT_EQ(message->attachments()[0]->name(), "notes.txt");
        EXPECT_EQ(message->subject(), "Forwarded items");
        EXPECT_EQ(message->from()->mail(), CVTRawMessageUtility::default_sender_mail);
    });
}

TEST(RawMessageStore, FailuresStoreNothing) {
    RawStore s;
    auto good = tnef_fixture::plain_message().bytes();
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupted = good;
    // One flipped bit keeps the length of the file, so the damage has to be noticed from its
    // content.
    corrupted[good.size() - 6] ^= 0x40;
    auto cc = eml_fixture::cc_without_mailbox();

    struct Case {
        std::shared_ptr<CVTRawMessageDataOperation> op;
        CVTError expected;
    };
    // The operations run while the table below is being initialised, not in the loop after it, so
    // the capture has to surround the table. The captured text is dropped.
    testing::internal::CaptureStdout();
    const Case cases[] = {
        {s.run<CVTTnefMessageDataOperation>(std::nullopt, s.account), path_error::invalid_path},
        {s.run<CVTTnefMessageDataOperation>(s.file("a.dat", good), nullptr), data_error::missing_account},
        {s.run<CVTTnefMessageDataOperation>(s.file("t.dat", truncated), s.account), attachment_error::parse_tnef},
        {s.run<CVTTnefMessageDataOperation>(s.file("c.dat", corrupted), s.account), attachment_error::parse_tnef},
        {s.run<CVTEmlMessageDataOperation>(s.file("cc.eml", Bytes(cc.begin(), cc.end())), s.account),
         data_error::invalid_email},
        {s.run<CVTEmlMessageDataOperation>(s.file("e.eml", Bytes{}), s.account), attachment_error::parse_mime_message},
    };
    testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        ASSERT_TRUE(c.op->error());
        EXPECT_EQ(*c.op->error(), c.expected) << c.op->error()->text();
        EXPECT_FALSE(c.op->typed_result());
    }
    // All six failures share one store, so a single count per entity covers them together.
    // CVTAccount is left out because RawStore creates one itself.
    for (const char* entity : {"CVTMessage", "CVTThread", "CVTAttachment", "CVTAddress"}) EXPECT_EQ(s.count(entity), 0) << entity;
    auto root = CVTRawMessageUtility::temporary_root();
    // A run may fail before the root folder is made, and fs::is_empty would throw on a missing
    // path, so existence is tested first.
    EXPECT_TRUE(!fs::exists(root) || fs::is_empty(root));
}

}  // namespace
}  // namespace vantor::test
