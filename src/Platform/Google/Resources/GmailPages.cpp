/*
 * Turns the JSON answers of Gmail's list, profile and user-info calls into typed values, or into
 * one error when an answer has the wrong shape. The three list pages share a template that skips
 * entries it cannot read, while the history page fails as a whole at the first bad record.
 * Failures inside a reader are thrown as ResourceFailure, which parse_resource catches and returns
 * as the error.
 */
#include "GmailPages.h"

#include "Platform/Foundation/Log.h"

namespace vantor::gmail {

namespace {
// The entries of the list `key` read as T: none when it is absent. `listed` counts every entry; one that does
// not read is logged and left out.
template <class T>
std::vector<T> listed_entries(const ResourceReader& r, const char* key, std::size_t& listed) {
    // `listed` is written only when the list is there, so it must come in as zero. Of three
    // entries with one unreadable, `listed` ends at 3 and two values come back.
    std::vector<T> values;
    const auto* list = r.list(key);
    if (!list) return values;
    listed = list->size();
    for (const auto& item : *list) {
        if (auto value = T::from_json(item)) {
            values.push_back(std::move(*value));
        } else {
            log_error("listed entry not read: " + value.error().message);
        }
    }
    return values;
}

// Page is deduced from the member pointer, so the vector must be declared in the page struct
// itself; one inherited from ListPage would deduce ListPage.
template <class Page, class Item>
Parsed<Page> read_list_page(const nlohmann::json& json, const char* root, const char* key,
                            std::vector<Item> Page::*entries) {
    return parse_resource<Page>(json, root, [&](const ResourceReader& r) {
        Page page;
        page.*entries = listed_entries<Item>(r, key, page.listed);
        page.next_page_token = r.text("nextPageToken");
        page.result_size_estimate = r.unsigned_integer("resultSizeEstimate");
        return page;
    });
}
}  // namespace

Parsed<ThreadPage> ThreadPage::from_json(const nlohmann::json& json) {
    return read_list_page(json, "threadList", "threads", &ThreadPage::threads);
}

Parsed<MessagePage> MessagePage::from_json(const nlohmann::json& json) {
    return read_list_page(json, "messageList", "messages", &MessagePage::messages);
}

Parsed<DraftPage> DraftPage::from_json(const nlohmann::json& json) {
    return read_list_page(json, "draftList", "drafts", &DraftPage::drafts);
}

Parsed<DraftReply> DraftReply::from_json(const nlohmann::json& json) {
    // A draft that has its id but does not read is an error and is not tried as a page. An empty
    // object has no id, so it becomes a page without drafts.
    if (json.is_object() && json.contains("id")) {
        auto draft = Draft::from_json(json);
        if (!draft) return std::unexpected(draft.error());
        return DraftReply{std::move(*draft), std::nullopt};
    }
    auto page = DraftPage::from_json(json);
    if (!page) return std::unexpected(page.error());
    return DraftReply{std::nullopt, std::move(*page)};
}

Parsed<HistoryPage> HistoryPage::from_json(const nlohmann::json& json) {
    return parse_resource<HistoryPage>(json, "historyList", [](const ResourceReader& r) {
        HistoryPage page;
        page.next_page_token = r.text("nextPageToken");
        page.history_id = r.decimal_id("historyId");
        if (const auto* records = r.list("history")) {
            for (const auto& item : *records) {
                auto record = HistoryRecord::from_json(item);
                // Throwing drops the records already read and the new history id with them, so the
                // caller cannot move on past a lost change.
                if (!record) throw ResourceFailure(record.error().message);
                page.history.push_back(std::move(*record));
            }
        }
        return page;
    });
}

Parsed<SendAsList> SendAsList::from_json(const nlohmann::json& json) {
    return parse_resource<SendAsList>(json, "sendAsList", [](const ResourceReader& r) {
        SendAsList list;
        std::size_t listed = 0;
        list.send_as = listed_entries<SendAs>(r, "sendAs", listed);
        return list;
    });
}

Parsed<Profile> Profile::from_json(const nlohmann::json& json) {
    // The loose readers do not fail on a wrong type, so an empty object still gives a profile,
    // with its fields absent.
    return parse_resource<Profile>(json, "profile", [](const ResourceReader& r) {
        return Profile{r.loose_text("emailAddress"), r.loose_integer("messagesTotal"), r.loose_integer("threadsTotal")};
    });
}

Parsed<UserInfo> UserInfo::from_json(const nlohmann::json& json) {
    return parse_resource<UserInfo>(json, "userInfo", [](const ResourceReader& r) {
        return UserInfo{r.loose_text("id"), r.loose_text("email"), r.loose_text("name"), r.loose_text("picture")};
    });
}

}  // namespace vantor::gmail
