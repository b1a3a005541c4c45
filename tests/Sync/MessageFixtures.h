#pragma once
// Gmail messages as the peer serves them, and what the store holds of them, for the download tests.
#include <map>
#include <string>
#include <vector>

#include "Platform/Google/Resources/GmailMailbox.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Messages/GmailMessageLists.h"
#include "SyncTestEnvironment.h"

namespace vantor::test {

inline const std::string demo_mail = "demo@vantor.test";

// An operation that finishes at once with the given value: the step before the one under test.
template <class T>
std::shared_ptr<CVTOperation<T>> finishing_with(T value) {
    auto op = make_op<CVTOperation<T>>();
    op->execute_block = [value](const CVTBaseOperation::Ptr& self) { self->finish_result(value); };
    return op;
}

// The peer's message in the given format.
inline gmail::Message peer_message(SyncTestEnvironment& env, const std::string& id, const std::string& format = "full") {
    auto parsed = gmail::Message::from_json(env.peer_call(demo_mail, "GET", "/messages/" + id + "?format=" + format));
    EXPECT_TRUE(parsed) << id;
    return parsed ? *parsed : gmail::Message{};
}

// The first n messages of the demo mailbox, oldest first.
inline GmailMessages peer_messages(SyncTestEnvironment& env, std::size_t n, const std::string& format = "full") {
    GmailMessages messages;
    for (const auto& id : sync_peer().message_ids(demo_mail)) {
        if (messages.size() == n) break;
        messages.push_back(peer_message(env, id, format));
    }
    return messages;
}

inline std::vector<std::string> ids_of(const GmailMessages& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(m.id ? m.id->text : "-");
    return ids;
}

inline std::vector<std::string> ids_of(const CVTMessageList& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r->gmailMessageId().value_or("-"));
    return ids;
}

// Gmail id of every message the account stores, with its thread's search index.
inline std::map<std::string, std::int64_t> stored_messages(SyncTestEnvironment& env, const os::ObjectID& account) {
    return env.write([&](os::Transaction& t) {
        std::map<std::string, std::int64_t> found;
        auto request = os::fetch_of<CVTMessage>().where(os::key("account") == t.fetch_existing<CVTAccount>(account));
        for (const auto& m : t.fetch_all<CVTMessage>(request)) {
            auto thread = m->thread();
            found[m->gmailMessageId().value_or("-")] = thread ? thread->search_index() : -1;
        }
        return found;
    });
}

}  // namespace vantor::test
