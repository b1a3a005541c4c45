/*
 * Drives one search session from opening to closing and tells the listeners about each step.
 * open_search starts with an info that has no text, update_search_info replaces it with a numbered
 * one per new text and sends that to the searcher, and close_search clears it again. Results do
 * not pass through here: listeners get the current info and, later, the number of the search that
 * ended. That number lets them tell a late ending from the current one.
 */
#include "CVTMacSearchHelper.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Content/Parsing/CVTSearchUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

namespace {

constexpr int max_search_result = 50;

CVTMacSearchHelper::Searcher action_manager_searcher() {
    return {
        [](const CVTSearchInfo& info, std::function<void(std::optional<CVTError>)> completion) {
            CVTActionManager::shared().run_search(info, std::move(completion));
        },
        [](std::int64_t index, bool wipe_all,
           std::function<void(std::optional<std::int64_t>, std::optional<CVTError>)> completion) {
            CVTActionManager::shared().clean_search(index, wipe_all, std::move(completion));
        },
        [] { return CVTAccountManager::shared()->my_selected_folder; },
    };
}

}  // namespace

CVTMacSearchHelper::CVTMacSearchHelper() : CVTMacSearchHelper(action_manager_searcher()) {}

CVTMacSearchHelper::CVTMacSearchHelper(Searcher searcher) : searcher_(std::move(searcher)) {}

// Fills in a first-search info; update_search_info overwrites the number for later ones. Without a
// text, search_string stays unset, which marks a search that is open but has nothing typed.
std::shared_ptr<CVTSearchInfo> CVTMacSearchHelper::make_search_info(const std::optional<std::string>& text) {
    auto info = std::make_shared<CVTSearchInfo>();
    if (text) info->search_string = CVTSearchUtility::normalize_search_text(*text);
    info->search_index = 1;
    info->list_thread = true;
    info->suggestion = false;
    info->max_result = max_search_result;
    // An explicitly set search_folder wins over the selected folder. Both may be missing, and then
    // info->folder stays null.
    auto folder = search_folder ? search_folder : searcher_.selected_folder ? searcher_.selected_folder() : nullptr;
    if (folder) {
        try {
            // Building the shadow can throw; the info is still returned, only without a folder.
            info->folder = std::make_shared<CVTFolderShadow>(*folder);
        } catch (const std::exception& error) {
            // The search operation reports the missing folder.
            log_warn(std::string("search folder unusable: ") + error.what());
        }
    }
    return info;
}

void CVTMacSearchHelper::open_search() {
    // Searches are numbered from 1 up, so -1 names none of them; the wipe_all flag goes with it.
    request_clean_search(-1, true);
    current_search_info = make_search_info(std::nullopt);
    publish(current_search_info);
}

void CVTMacSearchHelper::update_search_info(const std::string& text, bool suggestion) {
    // Texts are accepted only between open_search and close_search, since the next number is
    // derived from the current info.
    if (!current_search_info) {
        log_warn("missing current_search_info");
        return;
    }
    auto trimmed = trim_blanks(text);
    log_verbose("update_search_info " + trimmed);
    // The trimmed text is compared with the stored normalised one: "from: bob" searches again after "from:bob".
    if (current_search_info->search_string && *current_search_info->search_string == trimmed &&
        current_search_info->suggestion == suggestion) {
        return;
    }
    // The cleaning of the old number is requested before the new search is handed over.
    request_clean_search(current_search_info->search_index, false);
    auto next = make_search_info(trimmed);
    // Opening publishes number 1, so typing "bob" makes search 2 and then "bob a" search 3. The
    // info is finished before it becomes current, because listeners may hold on to the earlier
    // one.
    next->search_index = current_search_info->search_index + 1;
    current_search_info = next;
    log_verbose("search " + std::to_string(next->search_index) + " " + next->search_string.value_or(""));
    publish(current_search_info);
    // An emptied field only shows no results.
    if (trimmed.empty() || !searcher_.run_search) return finished(next->search_index);
    // The completion may come after this helper is gone. It therefore holds only a weak pointer to
    // alive_, tested on the main queue just before this is used. A failed search is logged and
    // still announced as finished, so listeners waiting for its end are released.
    searcher_.run_search(*next, [this, alive = std::weak_ptr<bool>(alive_), index = next->search_index](
                                    std::optional<CVTError> error) {
        if (error) log_error("search error " + error->text());
        main_queue::run_or_async([this, alive, index] {
            if (alive.lock()) finished(index);
        });
    });
}

void CVTMacSearchHelper::finished(std::int64_t search_index) {
    search_multi_delegate.invoke([&](CVTSearchHelperEventProtocol& listener) { listener.search_did_finish(search_index); });
}

void CVTMacSearchHelper::close_search() {
    request_clean_search(-1, true);
    // Cleared before publishing, so a listener that reads current_search_info during the call
    // already finds no search.
    current_search_info = nullptr;
    publish(nullptr);
}

void CVTMacSearchHelper::request_clean_search(std::int64_t search_index, bool wipe_all) {
    std::string wipe = wipe_all ? "true" : "false";
    log_verbose("start clean_search " + std::to_string(search_index) + " wipe_all " + wipe);
    if (!searcher_.clean_search) return;
    // The completion captures only values, not this, so it can run after the helper has been
    // destroyed.
    searcher_.clean_search(search_index, wipe_all,
                           [search_index, wipe](std::optional<std::int64_t> count, std::optional<CVTError> error) {
                               if (error) {
                                   log_error("clean_search error " + error->text());
                               } else if (count) {
                                   log_verbose("end clean_search deleted " + std::to_string(*count) + " search_index " +
                                               std::to_string(search_index) + " " + wipe);
                               }
                           });
}

void CVTMacSearchHelper::publish(const std::shared_ptr<const CVTSearchInfo>& info) {
    search_multi_delegate.invoke([&](CVTSearchHelperEventProtocol& listener) { listener.search_info_changed(info); });
}

}  // namespace vantor
