#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../Accounts/AccountsTestEnvironment.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Labels/GmailLabel.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

struct Expected {
    std::optional<std::string> path, name;
    folder_type type;
    std::int16_t visible;
};

TEST(FolderUtility, CreateFolderFromLabels) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    struct Case {
        json label;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {{{"id", "INBOX"}, {"name", "INBOX"}}, {"INBOX", "INBOX", folder_type::inbox, 1}},
        {{{"id", "SENT"}, {"name", "SENT"}}, {"SENT", "SENT", folder_type::sent, 1}},
        {{{"id", "TRASH"}, {"name", "TRASH"}}, {"TRASH", "TRASH", folder_type::trash, 1}},
        {{{"id", "UNREAD"}, {"name", "UNREAD"}}, {"UNREAD", "UNREAD", folder_type::unread, 0}},
        {{{"id", "IMPORTANT"}, {"name", "IMPORTANT"}}, {"IMPORTANT", "IMPORTANT", folder_type::important, 0}},
        {{{"id", "CATEGORY_SOCIAL"}, {"name", "CATEGORY_SOCIAL"}}, {"CATEGORY_SOCIAL", "CATEGORY_SOCIAL", folder_type::social, 0}},
        {{{"id", "CATEGORY_FORUMS"}, {"name", "CATEGORY_FORUMS"}}, {"CATEGORY_FORUMS", "CATEGORY_FORUMS", folder_type::forums, 0}},
        // A system label the table does not know, and ids that only look like system ones.
        {{{"id", "CHAT"}, {"name", "CHAT"}, {"type", "system"}}, {"CHAT", "CHAT", folder_type::generic, 0}},
        {{{"id", "inbox"}, {"name", "inbox"}}, {"inbox", "inbox", folder_type::generic, 0}},
        {{{"id", "Label_1"}, {"name", "Work/Clients/Acme"}}, {"Work/Clients/Acme", "Acme", folder_type::generic, 0}},
        {{{"id", "Label_2"}, {"name", "Trailing/"}}, {"Trailing/", "", folder_type::generic, 0}},
        {{{"name", "No id"}}, {"No id", "No id", folder_type::generic, 0}},
        {{{"id", "Label_3"}}, {std::nullopt, std::nullopt, folder_type::generic, 0}},
    };
    for (const auto& c : cases) {
        auto got = env.write([&](os::Transaction& t) {
            auto folder = CVTFolderUtility::create_folder(t.fetch_existing<CVTAccount>(ann), GmailLabel::from_json(c.label), t);
            EXPECT_EQ(folder->account()->object_id(), ann);
            return Expected{folder->path(), folder->name(), static_cast<folder_type>(folder->folderType()),
                            folder->folder_visible()};
        });
        SCOPED_TRACE(c.label.dump());
        EXPECT_EQ(got.path, c.expected.path);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.visible, c.expected.visible);
    }
}

TEST(FolderUtility, LabelFieldsColoursAndCounters) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(ann);
        auto full = CVTFolderUtility::create_folder(
            account,
            GmailLabel::from_json({{"id", "Label_9"}, {"name", "Work"}, {"type", "user"},
                                   {"labelListVisibility", "labelShow"}, {"messageListVisibility", "hide"},
                                   {"color", {{"textColor", "#ffffff"}, {"backgroundColor", "#4a86e8"}}},
                                   {"messagesTotal", 12}, {"messagesUnread", 3}, {"threadsTotal", "9"},
                                   {"threadsUnread", 2}}),
            t);
        EXPECT_EQ(full->gmailLabelId(), "Label_9");
        EXPECT_EQ(full->gmailOwner(), "user");
        EXPECT_EQ(full->gmailLabelListVisibility(), "labelShow");
        EXPECT_EQ(full->gmailMessageListVisibility(), "hide");
        EXPECT_EQ(full->folder_color(), "#ffffff");
        EXPECT_EQ(full->folder_bg_color(), "#4a86e8");
        EXPECT_EQ(full->gmailMessagesTotal(), 12);
        EXPECT_EQ(full->gmailMessagesUnread(), 3);
        EXPECT_EQ(full->gmailThreadsTotal(), 9);  // an int64 sent as text
        EXPECT_EQ(full->gmailThreadsUnread(), 2);

        // Counters a label leaves out, or sends in a form that is no number, keep what the folder had.
        CVTFolderUtility::update_counters(
            *full, GmailLabel::from_json({{"id", "Label_9"}, {"messagesTotal", 20}, {"threadsTotal", "many"},
                                          {"threadsUnread", json::array()}}));
        EXPECT_EQ(full->gmailMessagesTotal(), 20);
        EXPECT_EQ(full->gmailMessagesUnread(), 3);
        EXPECT_EQ(full->gmailThreadsTotal(), 9);
        EXPECT_EQ(full->gmailThreadsUnread(), 2);

        // A colour without background, and fields of the wrong type, are absent.
        auto partial = CVTFolderUtility::create_folder(
            account, GmailLabel::from_json({{"id", 7}, {"name", "Half"}, {"color", {{"textColor", "#000000"}}}}), t);
        EXPECT_FALSE(partial->gmailLabelId());
        EXPECT_EQ(partial->folder_color(), "#000000");
        EXPECT_FALSE(partial->folder_bg_color());
        EXPECT_EQ(partial->gmailMessagesTotal(), 0);
        return 0;
    });
}

TEST(FolderUtility, CounterFoldersInFixedOrderLeavingOutMissingTypes) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    for (auto [type, path] : std::vector<std::pair<folder_type, std::string>>{
             {folder_type::sent, "SENT"}, {folder_type::trash, "TRASH"}, {folder_type::generic, "Label_1"},
             {folder_type::draft, "DRAFT"}, {folder_type::starred, "STARRED"}, {folder_type::inbox, "INBOX"}}) {
        env.folder(ann, type, path);
    }
    auto ids = env.write([&](os::Transaction& t) {
        std::vector<std::string> out;
        for (auto& f : CVTFolderUtility::counter_folders(*t.fetch_existing<CVTAccount>(ann))) out.push_back(*f->gmailLabelId());
        return out;
    });
    EXPECT_EQ(ids, (std::vector<std::string>{"INBOX", "STARRED", "DRAFT", "TRASH", "SENT"}));
}

TEST(GmailLabelList, MalformedResponsesAreRefused) {
    EXPECT_TRUE(GmailLabel::list_from_response(json::object()).empty());
    EXPECT_EQ(GmailLabel::list_from_response({{"labels", json::array({{{"id", "A"}}, 5})}}).size(), 2u);
    for (const json& bad : {json::array(), json("labels"), json{{"labels", {{"id", "A"}}}}}) {
        try {
            GmailLabel::list_from_response(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const CVTError& error) {
            EXPECT_TRUE(error.is(gmail_error::missing_response)) << error.text();
        }
    }
}

}  // namespace
