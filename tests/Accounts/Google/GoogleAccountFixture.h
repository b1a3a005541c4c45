#pragma once
// The Gmail test server, a fresh store with the server's account in it, and its tokens in the token store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Platform/Google/TokenSetAuthorization.h"
#include "Core/Config/CVTConfig.h"
#include "GooglePeer.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/VantorModel.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Platform/Foundation/TokenStore.h"
#include "TempHome.h"

namespace vantor::test {

class GoogleAccountFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new GooglePeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override {
        peer().reset();
        GoogleSettings::set_current(peer().settings());
        services->hooks<TokenStoreHooks>().object = std::make_shared<MemoryTokenStore>();
        CVTConfig::shared().reset();
        CVTConfig::shared().create_folder_tree(app_support_folder_name);
        store_ = os::ObjectStore::open({std::filesystem::path(*CVTConfig::shared().app_data_path) / "VantorOSX.sqlite",
                                        vantor_model(), vantor_migrations()});
        os::ObjectStore::set_default_store(store_);
        account_ = make_account(GooglePeer::account, true);
    }

    void TearDown() override {
        if (account_) CVTGoogleServiceCache::shared().evict(account_->zguid);
        os::ObjectStore::set_default_store(nullptr);
        store_->close();
        CVTConfig::shared().reset();
        GoogleSettings::reset_current();
    }

    static GooglePeer& peer() { return *peer_; }

    // The test's own services, current while it runs.
    ScopedServices services;

    // An account record and its snapshot; with signed_in, tokens the server issued are in the token store.
    std::shared_ptr<CVTAccountShadow> make_account(const std::string& mail, bool signed_in) {
        auto shadow = store_->perform_and_wait([&](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            account->set_mail(mail);
            return std::make_shared<CVTAccountShadow>(*account);
        });
        if (signed_in) sign_in(shadow->zguid);
        return shadow;
    }

    // A snapshot of an alias owned by the account of the given snapshot.
    std::shared_ptr<CVTAccountShadow> make_alias(const CVTAccountShadow& owner, const std::string& mail) {
        return store_->perform_and_wait([&](os::Transaction& t) {
            auto account = t.fetch_existing<CVTAccount>(owner.account);
            auto alias = t.create<CVTAlias>();
            alias->set_mail(mail);
            alias->set_account(account);
            return std::make_shared<CVTAccountShadow>(*alias);
        });
    }

    void sign_in(const std::string& zguid) {
        TokenStore::shared()->set(zguid, token_set_of(peer().signed_in_state().serialize()));
    }

    // A fresh snapshot of the test's account, as each new request would carry.
    std::shared_ptr<CVTAccountShadow> fresh_shadow() {
        return store_->perform_and_wait(
            [&](os::Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(account_->account)); });
    }

    static void run(const std::vector<CVTBaseOperation::Ptr>& ops) {
        OperationQueue queue("google account tests");
        queue.add_operations(std::vector<std::shared_ptr<Operation>>(ops.begin(), ops.end()), true);
    }

    static inline GooglePeer* peer_ = nullptr;
    TempHome home_;
    std::shared_ptr<os::ObjectStore> store_;
    std::shared_ptr<CVTAccountShadow> account_;
};

}  // namespace vantor::test
