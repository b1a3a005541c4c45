#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

enum class lemma_type : std::uint8_t { generic, text, and_, or_ };

// One term of a search text: "key:value", a plain word or phrase, or an and/or operator.
struct CVTSearchLemma {
    std::optional<std::string> key;
    std::optional<std::string> value;
    lemma_type type = lemma_type::text;

    bool operator==(const CVTSearchLemma&) const = default;
};

// Turns search texts into terms. The text sent to Gmail is the normalised text itself, never rebuilt from
// the terms: they only find the word the contact suggestions complete.
class CVTSearchUtility {
public:
    static std::string normalize_search_text(std::string_view text);
    static std::vector<std::string> quoted_runs(std::string_view text, char quote = '"');
    static std::string protect_quoted_run(std::string_view text, std::string_view run);
    static std::optional<CVTSearchLemma> make_lemma(std::string_view token);
    static std::vector<CVTSearchLemma> parse_lemmas(const std::optional<std::string>& text);
    // Full Unicode lower case, as search terms and saved searches keep texts.
    static std::string lowercased(std::string_view text);
};

}  // namespace vantor
