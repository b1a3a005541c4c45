#pragma once
// Two accounts (the first with an alias) with their system folders, the first one's mailbox on the Gmail test
// server, messages served by it and stored as the client stores them, and the drafts' own folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../Content/ContentTestEnvironment.h"
#include "../Content/Mime/MimeTestEnvironment.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor::test {

inline constexpr const char* me = "me@vantor.test";
inline constexpr const char* me_alias = "me.alias@vantor.test";
inline constexpr const char* other = "other@vantor.test";

struct DraftsTestEnvironment : MimeTestEnvironment {
    os::ObjectID mine, mine_alias, second;
    std::map<std::string, os::ObjectID> folders, second_folders;

    DraftsTestEnvironment() {
        mine = account(me, account_state::enabled, 1);
        write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(mine)->set_name("Me Myself"); });
        mine_alias = alias(mine, me_alias);
        second = account(other, account_state::enabled, 2);
        write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(sender)->set_accountState(raw_value(account_state::disabled)); });
        const std::pair<const char*, folder_type> system[] = {{"INBOX", folder_type::inbox}, {"SENT", folder_type::sent},
                                                              {"DRAFT", folder_type::draft}, {"TRASH", folder_type::trash}};
        for (auto& [label, type] : system) {
            folders[label] = folder(mine, type, label);
            second_folders[label] = folder(second, type, label);
        }
    }

    // The message served by the test server in format "full" and stored for the first account; its record.
    os::ObjectID served(const std::string& rfc822_text, std::vector<std::string> labels = {"INBOX"}) {
        testpeer::NewMessage message;
        message.rfc822 = rfc822_text;
        message.label_ids = std::move(labels);
        auto added = content_peer().add_message(content_mail, message);
        auto gmail = parsed(peer_message_json(added.id));
        return write([&](os::Transaction& t) {
            auto record = CVTMessageUtility::create_or_update_message(gmail, t.fetch_existing<CVTAccount>(mine), nullptr, t);
            EXPECT_TRUE(record) << "the served message was not stored";
            return record ? record->object_id() : os::ObjectID{};
        });
    }
    // Marks every attachment of the message downloaded, its bytes written where the download puts them.
    void download_attachments(const os::ObjectID& message) {
        write([&](os::Transaction& t) {
            for (auto& a : t.fetch_existing<CVTMessage>(message)->attachments()) {
                write_file(CVTPathUtility::attachment_path(*a), "bytes of " + a->name().value_or(""));
                a->set_downloaded(1);
            }
        });
    }

    // The account shows signatures, and this new one is its default.
    static std::shared_ptr<CVTSignature> default_signature(os::Transaction& t, const os::ObjectID& account_id) {
        auto account = t.fetch_existing<CVTAccount>(account_id);
        account->set_useSignature(1);
        auto s = t.create<CVTSignature>();
        s->set_account(account);
        s->set_signDefault(1);
        return s;
    }

    std::shared_ptr<CVTLocalMessage> create(os::Transaction& t, composer_type type, const os::ObjectID& folder,
                                            std::optional<os::ObjectID> reply = std::nullopt) {
        CVTComposerInfo info;
        info.type = type;
        info.selected_folder = folder;
        info.reply_message = reply;
        return CVTDraftUtility::create_local_draft(info, t);
    }

    // Sets the preferences the drafts read; a key without a value is removed.
    static void preferences(const std::map<std::string, std::optional<PreferenceValue>>& values) {
        for (const auto& [key, value] : values) {
            if (value) CVTPreferenceData::shared().set_value(key, *value);
            else CVTPreferenceData::shared().remove_value(key);
        }
    }

    static std::vector<std::string> mails(const std::vector<std::shared_ptr<CVTAddress>>& list) {
        std::vector<std::string> out;
        for (auto& a : list) out.push_back(a->mail().value_or(""));
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A message from the first account's mailbox in RFC 822 form.
inline std::string mail_text(const std::string& headers, const std::string& body = "Hello there\r\n") {
    return "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <m" + std::to_string(std::rand()) +
           "@example.com>\r\n" + headers + "\r\n" + body;
}

}  // namespace vantor::test
