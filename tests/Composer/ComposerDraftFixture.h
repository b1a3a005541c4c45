#pragma once
// The interface tests' common ground: GTK ready, the drafts' hooks installed over a real store with two
// accounts, the Inbox of the first selected, and a new draft of the first account.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "../Drafts/DraftsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Drafts/DraftsInstall.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {

class ComposerDraftFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    DraftsTestEnvironment env;
    os::ObjectID draft;

    void SetUp() override {
        main_queue::adopt_current_thread();
        drafts::install(Services::current());
        CVTAccountManager::shared()->my_selected_account = nullptr;
        CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(env.folders["INBOX"]);
        draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id(); });
    }
    // The draft actions still queued finish before the store goes.
    void TearDown() override {
        CVTActionManager::shared().sender_queue.wait_until_all_finished();
        CVTAccountManager::shared()->my_selected_account = nullptr;
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }
};

}  // namespace vantor::test
