#pragma once
// An account of its own at the Gmail test server with one inbox conversation, synchronised into a fresh store,
// the drafts installed, a short send delay, and what the draft tests read back from Gmail and the store.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "../Actions/ActionCommand.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Retry/CVTGetActionToRetryDataOperation.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Operations/DraftSendSettings.h"
#include "Platform/Foundation/ObjectNotifications.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "SyncTestEnvironment.h"

namespace vantor::test {

using namespace std::chrono_literals;

class DraftGmail : public ::testing::Test {
protected:
    void SetUp() override {
        drafts::install(Services::current());
        Services::current().hooks<DraftSendSettings>().send_delay_seconds = 0.2;
        static std::atomic<int> serial{0};
        mail = "drafter" + std::to_string(serial++) + "@vantor.test";
        auto& peer = sync_peer();
        peer.add_account(mail);
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: Plans\r\nMessage-ID: <plans-" + mail +
                   ">\r\n\r\nShall we?\r\n";
        m.label_ids = {"INBOX"};
        peer.add_message(mail, m);
        account = env.synchronised(mail);
        if (HasFailure()) return;
        CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(folder("INBOX"));
        for (const char* name : {"START_SEND_DELAY_MAIL_NOTY", "START_SENDING_MAIL_NOTY", "END_SENDING_MAIL_NOTY"}) {
            tokens.push_back(ObjectNotifications<CVTActionShadow>::default_center().add_observer(
                name, [this](const std::string& heard_name, const std::shared_ptr<CVTActionShadow>& shadow) {
                    std::lock_guard lock(heard_mutex);
                    heard.emplace_back(heard_name, shadow);
                }));
        }
    }
    void TearDown() override {
        for (auto token : tokens) ObjectNotifications<CVTActionShadow>::default_center().remove_observer(token);
        sync_peer().clear_faults();
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }

    os::ObjectID folder(const std::string& label) { return env.folder_shadow(account, label)->folder; }

    // A local draft from the account: a new message to Bob, or a reply to the inbox conversation.
    os::ObjectID draft(const std::string& text, composer_type type = composer_type::new_message) {
        auto inbox_id = folder("INBOX");
        return env.write([&](os::Transaction& t) {
            CVTComposerInfo info;
            info.type = type;
            info.selected_folder = inbox_id;
            if (type != composer_type::new_message) {
                auto inbox = t.fetch_existing<CVTFolder>(inbox_id);
                info.reply_message = inbox->messages().front()->object_id();
            }
            auto d = CVTDraftUtility::create_local_draft(info, t);
            if (type == composer_type::new_message) {
                std::vector<CVTComposerAddress> bob{CVTComposerAddress("bob@example.com", "Bob")};
                CVTAddressUtility::set_addresses_of_type(*d, recipient_type::to, CVTDraftUtility::addresses_from_composer(bob, t));
            }
            d->set_html("<p>" + text + "</p>");
            return d->object_id();
        });
    }
    void edit(const os::ObjectID& id, const std::string& text) {
        env.write([&](os::Transaction& t) { t.fetch_existing<CVTLocalMessage>(id)->set_html("<p>" + text + "</p>"); });
    }

    // Gives the draft command as the composer does and waits for its run.
    std::optional<CVTError> command(cvt_action_type kind, const os::ObjectID& id, std::int16_t delete_local = 0,
                                    std::int16_t send_archive = 0) {
        auto info = std::make_shared<CVTLocalMessageInfo>(*env.main_record<CVTLocalMessage>(id));
        info->delete_local = delete_local;
        info->send_archive = send_archive;
        CVTActionArguments arguments;
        arguments.draft_info = info;
        return run_command(kind, std::move(arguments));
    }

    // One retry round: the failed groups it picks run again; waits for their run.
    void retry_round() {
        auto pick = make_op<CVTGetActionToRetryDataOperation>();
        env.run({pick}, 60s);
        auto picked = pick->typed_result().value_or(std::vector<std::shared_ptr<CVTActionShadow>>{});
        ASSERT_EQ(picked.size(), 1u) << "the retry round picked " << picked.size() << " groups";
        auto info = std::make_shared<CVTRunActionInfo>(nullptr);
        info->action_type = cvt_action_type::send_draft;
        std::atomic<bool> done{false};
        info->block = [&](std::optional<CVTError>) { done = true; };
        CVTActionManager::shared().run_action_shadows(picked, info);
        ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 120s)) << "the retried run did not end";
    }

    // The stored action of the kind (the newest one).
    std::shared_ptr<CVTAction> action(const std::string& raw_type) {
        auto found = env.write([&](os::Transaction& t) {
            os::ObjectID id;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_type() == raw_type) id = a->object_id();
            }
            return id;
        });
        return found.valid() ? env.main_record<CVTAction>(found) : nullptr;
    }
    std::shared_ptr<CVTLocalMessage> stored(const os::ObjectID& id) { return env.main_record<CVTLocalMessage>(id); }
    std::string message_id(const os::ObjectID& id) {
        return env.write([&](os::Transaction& t) {
            return t.fetch_existing<CVTLocalMessage>(id)->messageId()->messageId().value_or("");
        });
    }

    // The calls once the Drafts refresh that ends each draft chain is logged: every call before it is too.
    std::vector<std::string> settled_calls() {
        EXPECT_GE(call_index("/labels/DRAFT"), 0) << "no Drafts refresh";
        return calls();
    }
    // The calls of the drafts family the account made, as "METHOD path".
    std::vector<std::string> calls(const std::string& part = "/drafts") {
        std::vector<std::string> out;
        for (const auto& r : sync_peer().requests()) {
            // A call the server refused before reading its token has no account.
            bool ours = r.account == mail || r.account.empty();
            if (ours && r.path.find(part) != std::string::npos) out.push_back(r.method + " " + r.path);
        }
        return out;
    }
    // The index of the account's first call at or after `from` whose path ends with `tail`; -1 when none came.
    // The server logs a call once it has answered it, so the log may come a moment after the answer.
    long call_index(const std::string& tail, long from = 0) {
        if (from < 0) return -1;
        long found = -1;
        main_queue::spin_until([&] {
            auto all = sync_peer().requests();
            for (long i = from; i < static_cast<long>(all.size()); ++i) {
                if (all[i].account == mail && all[i].path.ends_with(tail)) {
                    found = i;
                    return true;
                }
            }
            return false;
        }, 60s);
        return found;
    }
    // The ids of Gmail's messages in the label that carry the Message-ID, as Gmail's own search finds them.
    std::vector<std::string> gmail_with(const std::string& id, const std::string& label) {
        auto q = httplib::detail::encode_query_param("rfc822msgid:" + id + " label:" + label);
        std::vector<std::string> out;
        for (const auto& m : env.peer_call(mail, "GET", "/messages?q=" + q).value("messages", nlohmann::json::array())) {
            out.push_back(m["id"]);
        }
        return out;
    }
    nlohmann::json gmail_drafts() { return env.peer_call(mail, "GET", "/drafts")["drafts"]; }
    std::string snippet(const std::string& gmail_id) {
        return env.peer_call(mail, "GET", "/messages/" + gmail_id + "?format=full").value("snippet", "");
    }
    std::vector<std::string> heard_names() {
        std::lock_guard lock(heard_mutex);
        std::vector<std::string> out;
        for (auto& [name, _] : heard) out.push_back(name);
        return out;
    }

    SyncTestEnvironment env;
    std::string mail;
    os::ObjectID account;
    std::vector<ObjectNotifications<CVTActionShadow>::Token> tokens;
    std::mutex heard_mutex;
    std::vector<std::pair<std::string, std::shared_ptr<CVTActionShadow>>> heard;
};

}  // namespace vantor::test
