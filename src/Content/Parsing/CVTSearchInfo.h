#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantor {

class CVTFolderShadow;

// The search the main window shows; the threads it found carry its search index.
struct CVTSearchInfo {
    std::string search_string;
    std::string suggestion_search_string;
    std::int64_t search_index = 0;
    bool list_thread = false;
    bool suggestion = false;
    std::shared_ptr<CVTFolderShadow> folder;
    std::optional<int> max_result;
};

}  // namespace vantor
