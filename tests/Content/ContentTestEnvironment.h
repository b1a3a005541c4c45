#pragma once
// A store with one account and its system folders, the Gmail test server holding that account's mailbox,
// and helpers that add a message to the server and read it back in format "full" as the client would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../Accounts/AccountsTestEnvironment.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "GmailTestServer.h"
#include "Platform/Google/Resources/GmailMessage.h"
#include "Store/Model/CVTMessage.h"

namespace vantor::test {

inline constexpr const char* content_mail = "me@vantor.test";

inline testpeer::GmailTestServer& content_peer() {
    static testpeer::GmailTestServer server = [] {
        testpeer::ServerOptions options;
        options.quota_enabled = false;
        return testpeer::GmailTestServer(options);
    }();
    static bool started = [] {
        server.add_account(content_mail, "Me");
        server.create_label(content_mail, "Work");  // Label_1
        return server.start();
    }();
    EXPECT_TRUE(started);
    return server;
}

// The answer of users.messages.get for a message of the peer's mailbox.
inline nlohmann::json peer_message_json(const std::string& id, const std::string& format = "full") {
    auto& peer = content_peer();
    httplib::Client client("127.0.0.1", peer.port());
    httplib::Headers headers{{"Authorization", "Bearer " + peer.issue_token(content_mail)}};
    auto reply = client.Get(("/gmail/v1/users/me/messages/" + id + "?format=" + format).c_str(), headers);
    EXPECT_TRUE(reply && reply->status == 200) << id;
    return reply ? nlohmann::json::parse(reply->body) : nlohmann::json();
}

inline gmail::Message parsed(const nlohmann::json& json) {
    auto message = gmail::Message::from_json(json);
    EXPECT_TRUE(message) << (message ? "" : message.error().message);
    return message ? *message : gmail::Message{};
}

struct ContentTestEnvironment : AccountsTestEnvironment {
    os::ObjectID owner;
    std::map<std::string, os::ObjectID> folders;

    ContentTestEnvironment() {
        owner = account(content_mail);
        write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(owner)->set_pushState(3); });
        const std::pair<const char*, folder_type> system[] = {
            {"INBOX", folder_type::inbox},   {"UNREAD", folder_type::unread}, {"STARRED", folder_type::starred},
            {"SENT", folder_type::sent},     {"DRAFT", folder_type::draft},   {"SPAM", folder_type::spam},
            {"TRASH", folder_type::trash},   {"IMPORTANT", folder_type::important}, {"Label_1", folder_type::generic}};
        for (auto& [label, type] : system) folders[label] = folder(owner, type, label);
    }

    // Adds the message to the peer and answers the peer's id and its "full" JSON.
    std::pair<std::string, nlohmann::json> served(const std::string& rfc822,
                                                  std::vector<std::string> labels = {"INBOX", "UNREAD"},
                                                  std::string thread_id = {}) {
        testpeer::NewMessage message;
        message.rfc822 = rfc822;
        message.label_ids = std::move(labels);
        message.thread_id = std::move(thread_id);
        auto added = content_peer().add_message(content_mail, message);
        return {added.id, peer_message_json(added.id)};
    }
    gmail::Message fetched(const std::string& rfc822, std::vector<std::string> labels = {"INBOX", "UNREAD"}) {
        return parsed(served(rfc822, std::move(labels)).second);
    }

    // Stores the message in a transaction of its own; the record's identity, or an invalid one.
    os::ObjectID stored(const gmail::Message& message) {
        return write([&](os::Transaction& t) {
            auto record = CVTMessageUtility::create_or_update_message(message, t.fetch_existing<CVTAccount>(owner),
                                                                      nullptr, t);
            return record ? record->object_id() : os::ObjectID{};
        });
    }
    template <class T>
    std::int64_t count() {
        return write([](os::Transaction& t) { return t.count(os::fetch_of<T>()); });
    }
};

inline std::string rfc822(const std::string& headers, const std::string& body) {
    return "From: Ann Example <ann@example.com>\r\nTo: me@vantor.test\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n" +
           headers + "\r\n" + body;
}

}  // namespace vantor::test
