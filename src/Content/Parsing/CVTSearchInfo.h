#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantor {

class CVTFolderShadow;

// The search the main window shows; the threads it found carry its search index. Published once and never
// changed afterwards, so any queue may read it.
struct CVTSearchInfo {
    std::optional<std::string> search_string;  // none in the opening info of a search
    std::optional<std::string> suggestion_search_string;
    std::int64_t search_index = 0;
    bool list_thread = false;
    bool suggestion = false;
    std::shared_ptr<CVTFolderShadow> folder;
    std::optional<int> max_result;

    // The text Gmail is asked for: the suggestion's text when this is a suggestion.
    const std::optional<std::string>& effective_search_text() const {
        return suggestion ? suggestion_search_string : search_string;
    }
    // The last plain word of the text, for which the contact suggestions open; none after an operator.
    std::optional<std::string> last_text_word() const;
};

}  // namespace vantor
