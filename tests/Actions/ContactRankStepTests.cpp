// The rank step over a real store: which message of a thread it ranks, and when it fails.
#include <gtest/gtest.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Kinds/CVTActionOpenMessageOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

// Builds a small store with one thread that has a message in each of two folders, then runs rank
// steps on it and compares the mail addresses they give. SetUp leaves only object IDs behind, and
// the helpers fetch records again from them. The selected folder lives in the shared account
// manager, so it has to be set before a step is made.
class ContactRankStep : public ::testing::Test {
protected:
    StoreTestEnvironment env;
    os::ObjectID inbox, sent, thread;

    // One thread: a message from "in@x.org" in the inbox, a newer one from "sent@x.org" in Sent.
    void SetUp() override {
        env.write([&](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            auto thread_record = t.create<CVTThread>();
            thread_record->set_account(account);
            thread_record->set_gmailThreadId("1");
            // Adds one folder holding one message of the thread, dated the given minutes from now,
            // with its sort row. With 0 and 5, the Sent message is the newer by about five
            // minutes.
            auto add = [&](const char* path, const char* from, int minutes) {
                auto folder = t.create<CVTFolder>();
                folder->set_path(path);
                folder->set_account(account);
                auto message = t.create<CVTMessage>();
                message->set_thread(thread_record);
                message->set_date(std::chrono::system_clock::now() + std::chrono::minutes(minutes));
                message->add_to_folders(folder);
                auto address = t.create<CVTAddress>();
                address->set_mail(from);
                message->set_from(address);
                auto row = t.create<CVTThreadSort>();
                row->set_folder(folder);
                row->set_thread(thread_record);
                row->set_message(message);
                // The ID is returned, not the record, because the tests look the folder up later
                // through the main context.
                return folder->object_id();
            };
            inbox = add("INBOX", "in@x.org", 0);
            sent = add("SENT", "sent@x.org", 5);
            thread = thread_record->object_id();
        });
    }

    // Sets the selection first and makes the step second, as the step is expected to keep the
    // folder selected at that moment. An empty ID stands for no selection.
    std::shared_ptr<CVTContactRankDataOperation> made_with_selection(const os::ObjectID& folder) {
        auto manager = CVTAccountManager::shared();
        manager->my_selected_folder = env.store->main_context().fetch_existing<CVTFolder>(folder);
        auto op = make_op<CVTContactRankDataOperation>();
        op->rank_mode = contact_rank::rank_open;
        // The shadow is built from the record inside a transaction, so the thread must still exist
        // here, even if a test deletes it before the run.
        op->thread_shadow = env.write([&](os::Transaction& t) {
            return std::make_shared<CVTThreadShadow>(*t.fetch_existing<CVTThread>(thread));
        });
        return op;
    }

    // Runs the step and reads its result straight afterwards, which relies on the queue call
    // waiting. No result gives an empty list, and a contact without a mail gives "".
    std::vector<std::string> ranked_mails(const std::shared_ptr<CVTContactRankDataOperation>& op) {
        OperationQueue queue("rank", 1);
        queue.add_operations({op}, true);
        std::vector<std::string> mails;
        for (auto& contact : op->typed_result().value_or(std::vector<std::shared_ptr<CVTContact>>{}))
            mails.push_back(contact->mail().value_or(""));
        return mails;
    }
};

TEST_F(ContactRankStep, RanksTheThreadsMessageInTheFolderSelectedWhenTheStepWasMade) {
    auto op = made_with_selection(inbox);
    // The user moves on before the step runs: the step keeps the folder of its making.
    CVTAccountManager::shared()->my_selected_folder = env.store->main_context().fetch_existing<CVTFolder>(sent);
    EXPECT_EQ(ranked_mails(op), std::vector<std::string>{"in@x.org"});
    // A step made after the change follows the new selection.
    EXPECT_EQ(ranked_mails(made_with_selection(sent)), std::vector<std::string>{"sent@x.org"});
}

TEST_F(ContactRankStep, WithoutSelectionTheNewestMessageAndADeletedThreadFails) {
    CVTAccountManager::shared()->my_selected_folder = nullptr;
    auto op = made_with_selection(os::ObjectID{});
    EXPECT_EQ(ranked_mails(op), std::vector<std::string>{"sent@x.org"});

    // Made before the thread is removed, so that the failure comes from the run.
    auto gone = made_with_selection(inbox);
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTThread>(thread)); });
    ranked_mails(gone);
    // Stops the test here if there is no error, since the next line dereferences it.
    ASSERT_TRUE(gone->error());
    EXPECT_TRUE(gone->error()->is(data_error::missing_message));
}

}  // namespace
}  // namespace vantor::test
