#pragma once
// The Gmail test server with the sample mailbox, accounts signed in at it, the unified account, and the folder
// rows of the store as plain values to compare.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../Accounts/AccountsPeer.h"
#include "../Accounts/AccountsTestEnvironment.h"
#include "Platform/Google/TokenSetAuthorization.h"
#include "Accounts/Operations/CVTAllAccountCreateOperation.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Platform/Google/AuthState.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"

namespace vantor::test {

// One folder as the store holds it.
struct FolderRow {
    std::optional<std::string> path, name, label_id, owner, label_list, message_list, color, bg_color;
    std::int16_t type = 0;
    std::int16_t visible = 0;
    std::int64_t messages_total = 0, messages_unread = 0, threads_total = 0, threads_unread = 0;
    bool operator==(const FolderRow&) const = default;
};

inline void PrintTo(const FolderRow& r, std::ostream* os) {
    auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
    *os << "{path " << text(r.path) << " name " << text(r.name) << " id " << text(r.label_id) << " owner "
        << text(r.owner) << " lists " << text(r.label_list) << "/" << text(r.message_list) << " colours "
        << text(r.color) << "/" << text(r.bg_color) << " type " << r.type << " visible " << r.visible
        << " counters " << r.messages_total << "/" << r.messages_unread << "/" << r.threads_total << "/"
        << r.threads_unread << "}";
}

inline FolderRow row_of(const CVTFolder& f) {
    return {f.path(), f.name(), f.gmailLabelId(), f.gmailOwner(), f.gmailLabelListVisibility(),
            f.gmailMessageListVisibility(), f.folder_color(), f.folder_bg_color(), f.folderType(), f.folder_visible(),
            f.gmailMessagesTotal(), f.gmailMessagesUnread(), f.gmailThreadsTotal(), f.gmailThreadsUnread()};
}

// The peer every test of a binary shares, with the sample mailbox ("demo@vantor.test", "second@vantor.test").
inline testpeer::GmailTestServer& sync_peer() {
    static bool loaded = [] {
        accounts_peer().load_mailbox(testpeer::GmailTestServer::sample_mailbox());
        return true;
    }();
    (void)loaded;
    return accounts_peer();
}

struct SyncTestEnvironment : AccountsTestEnvironment {
    SyncTestEnvironment() {
        sync_peer();
        use_accounts_peer();
    }
    ~SyncTestEnvironment() {
        sync_peer().clear_faults();
        forget_accounts_peer();
    }

    // An account of the store signed in at the peer.
    os::ObjectID signed_in(const std::string& mail, account_state state = account_state::enabled, std::int16_t order = 0) {
        auto id = account(mail, state, order);
        auto zguid = write([&](os::Transaction& t) { return *t.fetch_existing<CVTAccount>(id)->zguid(); });
        auto issued = sync_peer().issue_tokens(mail);
        AuthState auth;
        auth.access_token = issued.access_token;
        auth.refresh_token = issued.refresh_token;
        auth.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
        tokens->set(zguid, token_set_of(auth.serialize()));
        return id;
    }
    // The same, with its labels listed and its inbox refreshed into the store, as the first refresh leaves them.
    os::ObjectID synchronised(const std::string& mail) {
        auto id = signed_in(mail);
        auto labels = make_op<CVTListMultipleFoldersOperation>();
        run({labels}, std::chrono::seconds(60));
        EXPECT_FALSE(labels->error()) << labels->error()->text();
        auto refresh = make_op<CVTMultiRefreshFolderOperation>();
        refresh->multiple_refresh_info =
            CVTMultipleRefreshInfo::init(folder_shadow(id, "INBOX"), std::nullopt, nullptr, nullptr, false, false);
        run({refresh}, std::chrono::seconds(60));
        EXPECT_FALSE(refresh->error()) << refresh->error()->text();
        return id;
    }
    std::shared_ptr<CVTAccountShadow> shadow(const os::ObjectID& id) {
        return write([&](os::Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(id)); });
    }
    // The unified account with its thirteen folders.
    os::ObjectID unified() {
        auto op = make_op<CVTAllAccountCreateOperation>();
        run({op});
        return *op->typed_result();
    }

    // The account's folders keyed by gmailLabelId (folders without one under "").
    std::map<std::string, FolderRow> folders(const os::ObjectID& owner) {
        return write([&](os::Transaction& t) {
            std::map<std::string, FolderRow> rows;
            for (auto& f : t.fetch_existing<CVTAccount>(owner)->folders()) rows[f->gmailLabelId().value_or("")] = row_of(*f);
            return rows;
        });
    }
    std::size_t folder_count(const os::ObjectID& owner) {
        return write([&](os::Transaction& t) { return t.fetch_existing<CVTAccount>(owner)->folders_count(); });
    }
    // The account's folder of a label as a shadow.
    std::shared_ptr<CVTFolderShadow> folder_shadow(const os::ObjectID& owner, const std::string& label_id) {
        return write([&](os::Transaction& t) {
            for (auto& f : t.fetch_existing<CVTAccount>(owner)->folders()) {
                if (f->gmailLabelId() == label_id) return std::make_shared<CVTFolderShadow>(*f);
            }
            return std::shared_ptr<CVTFolderShadow>();
        });
    }
    // Sets the counters of the account's folder of a label, as a stale earlier read would have left them.
    void set_counters(const os::ObjectID& owner, const std::string& label_id, std::int64_t value) {
        write([&](os::Transaction& t) {
            for (auto& f : t.fetch_existing<CVTAccount>(owner)->folders()) {
                if (f->gmailLabelId() != label_id) continue;
                f->set_gmailMessagesTotal(value);
                f->set_gmailMessagesUnread(value);
                f->set_gmailThreadsTotal(value);
                f->set_gmailThreadsUnread(value);
            }
        });
    }

    // A call to the peer as the account, outside the code under test: the peer's own view, or a change
    // made on "Gmail".
    nlohmann::json peer_call(const std::string& mail, const std::string& method, const std::string& path,
                             const nlohmann::json& body = nullptr) {
        auto text = peer_text(mail, method, path, body);
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
    }
    // The same call's answer as the text that came.
    std::string peer_text(const std::string& mail, const std::string& method, const std::string& path,
                          const nlohmann::json& body = nullptr) {
        httplib::Client client("127.0.0.1", sync_peer().port());
        httplib::Headers headers{{"Authorization", "Bearer " + sync_peer().issue_token(mail)}};
        auto full = "/gmail/v1/users/me" + path;
        httplib::Result reply = method == "GET"      ? client.Get(full.c_str(), headers)
                                : method == "DELETE" ? client.Delete(full.c_str(), headers)
                                : method == "PATCH"  ? client.Patch(full.c_str(), headers, body.dump(), "application/json")
                                : method == "POST"   ? client.Post(full.c_str(), headers, body.dump(), "application/json")
                                                     : client.Put(full.c_str(), headers, body.dump(), "application/json");
        EXPECT_TRUE(reply) << method << " " << path;
        if (!reply) return {};
        EXPECT_LT(reply->status, 300) << method << " " << path << " " << reply->body;
        return reply->body;
    }
    // The peer's counters of a label, in the order the folder rows keep them.
    std::vector<std::int64_t> peer_counters(const std::string& mail, const std::string& label_id) {
        auto label = peer_call(mail, "GET", "/labels/" + label_id);
        return {label.value("messagesTotal", std::int64_t{0}), label.value("messagesUnread", std::int64_t{0}),
                label.value("threadsTotal", std::int64_t{0}), label.value("threadsUnread", std::int64_t{0})};
    }
};

inline std::vector<std::int64_t> counters_of(const FolderRow& row) {
    return {row.messages_total, row.messages_unread, row.threads_total, row.threads_unread};
}

}  // namespace vantor::test
