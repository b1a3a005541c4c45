#pragma once
// Mailboxes of their own on the shared Gmail test server, for tests that need more threads than the sample.
#include <cstdint>
#include <string>

#include "SyncTestEnvironment.h"

namespace vantor::test {

inline constexpr std::int64_t day_ms = 24 * 3600 * 1000;
inline constexpr std::int64_t first_day_ms = 1764547200000;  // 1 December 2025

inline std::string message_text(const std::string& subject, const std::string& id, const std::string& parent = {}) {
    std::string text = "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: " + subject + "\r\nMessage-ID: <" +
                       id + "@vantor.test>\r\n";
    if (!parent.empty()) text += "In-Reply-To: <" + parent + "@vantor.test>\r\nReferences: <" + parent + "@vantor.test>\r\n";
    return text + "\r\nHello from " + id + "\r\n";
}

// An account of its own on the shared peer, with `threads` inbox threads of one to three messages, one a day.
inline void make_mailbox(const std::string& mail, int threads, bool replies) {
    auto& peer = sync_peer();
    peer.add_account(mail);
    auto work = peer.create_label(mail, "Work");
    for (int i = 0; i < threads; ++i) {
        int count = replies ? 1 + i % 3 : 1;
        for (int j = 0; j < count; ++j) {
            testpeer::NewMessage m;
            auto id = "t" + std::to_string(i) + "m" + std::to_string(j);
            m.rfc822 = message_text((j ? "Re: topic " : "topic ") + std::to_string(i), id,
                                    j ? "t" + std::to_string(i) + "m" + std::to_string(j - 1) : "");
            m.label_ids = {"INBOX"};
            if (i % 4 == 0) m.label_ids.push_back("UNREAD");
            if (i % 5 == 0) m.label_ids.push_back(work);
            m.internal_date_ms = first_day_ms + i * day_ms + j * 60000;
            peer.add_message(mail, m);
        }
    }
}

}  // namespace vantor::test
