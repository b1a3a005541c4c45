#pragma once
// A private home with a fresh store, an in-memory token store, empty hooks and user defaults in the temporary
// home; helpers to make account records and to run operations while the main queue turns.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../Store/StoreTestEnvironment.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTFolder.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor::test {

struct AccountsTestEnvironment : StoreTestEnvironment {
    explicit AccountsTestEnvironment(const std::filesystem::path& file = {}) : StoreTestEnvironment(file) {
        UserDefaults::standard().set_file(home.path() / "defaults.ini");
        UserDefaults::standard().remove("last_email");
    }
    ~AccountsTestEnvironment() {
    }

    // A real account (or the unified one with type all) and its identity.
    os::ObjectID account(const std::string& mail, account_state state = account_state::enabled, std::int16_t order = 0,
                         account_type type = account_type::gmail) {
        return write([&](os::Transaction& t) {
            auto a = t.create<CVTAccount>();
            a->set_mail(mail);
            a->set_accountState(raw_value(state));
            a->set_accountType(raw_value(type));
            a->set_order(order);
            return a->object_id();
        });
    }
    os::ObjectID alias(const os::ObjectID& owner, const std::string& mail) {
        return write([&](os::Transaction& t) {
            auto o = t.fetch_existing<CVTAccount>(owner);
            auto a = t.create<CVTAlias>();
            a->set_account(o);
            a->set_mail(mail);
            a->set_alias(1);
            a->set_accountState(o->accountState());
            a->set_accountType(o->accountType());
            return a->object_id();
        });
    }
    os::ObjectID folder(const os::ObjectID& owner, folder_type type, const std::string& path) {
        return write([&](os::Transaction& t) {
            auto f = t.create<CVTFolder>();
            f->set_account(t.fetch_existing<CVTAccount>(owner));
            f->set_folderType(raw_value(type));
            f->set_path(path);
            f->set_gmailLabelId(path);
            return f->object_id();
        });
    }
    // The record as the main thread's context has it.
    template <class T = CVTAccount>
    std::shared_ptr<T> main_record(const os::ObjectID& id) {
        return store->main_context().fetch_existing<T>(id);
    }

    // Runs the operations one after another and turns the main queue until the last has finished.
    void run(const std::vector<CVTBaseOperation::Ptr>& ops, std::chrono::seconds limit = std::chrono::seconds(30)) {
        OperationQueue queue("accounts test", 1);
        for (auto& op : ops) queue.add_operation(op);
        bool done = main_queue::spin_until(
            [&] {
                for (auto& op : ops) {
                    if (!op->is_finished()) return false;
                }
                return true;
            },
            limit);
        ASSERT_TRUE(done) << "operations did not finish";
        queue.wait_until_all_finished();
    }
};

}  // namespace vantor::test
