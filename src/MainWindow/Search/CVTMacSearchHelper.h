#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Content/Parsing/CVTSearchInfo.h"
#include "Core/Errors/CVTError.h"
#include "Core/Utilities/CVTMulticastDelegate.h"

namespace vantor {

class CVTFolder;

class CVTSearchHelperEventProtocol {
public:
    virtual ~CVTSearchHelperEventProtocol() = default;
    virtual void search_info_changed(std::shared_ptr<const CVTSearchInfo> info) = 0;
    // The search of that number has ended (found, failed, or none ran for an empty text); on the main thread.
    virtual void search_did_finish(std::int64_t) {}
};

// Keeps the search of the main window: numbers each new text, has the previous search's marks cleaned and
// hands the new search to the action manager. Main thread only; a published info is never changed.
class CVTMacSearchHelper {
public:
    // Where searches and cleanings go; the action manager's by default.
    struct Searcher {
        std::function<void(const CVTSearchInfo&, std::function<void(std::optional<CVTError>)>)> run_search;
        std::function<void(std::int64_t, bool, std::function<void(std::optional<std::int64_t>, std::optional<CVTError>)>)>
            clean_search;
        std::function<std::shared_ptr<CVTFolder>()> selected_folder;
    };

    CVTMacSearchHelper();
    explicit CVTMacSearchHelper(Searcher searcher);
    virtual ~CVTMacSearchHelper() = default;

    virtual void update_search_info(const std::string& text, bool suggestion);
    virtual std::shared_ptr<CVTSearchInfo> make_search_info(const std::optional<std::string>& text);

    void open_search();
    void close_search();
    void request_clean_search(std::int64_t search_index, bool wipe_all);

    std::shared_ptr<CVTFolder> search_folder;
    std::shared_ptr<const CVTSearchInfo> current_search_info;
    CVTMulticastDelegate<CVTSearchHelperEventProtocol> search_multi_delegate;

private:
    void publish(const std::shared_ptr<const CVTSearchInfo>& info);
    void finished(std::int64_t search_index);
    Searcher searcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
