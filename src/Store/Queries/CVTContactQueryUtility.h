#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/ObjectStore/FetchRequest.h"

namespace vantor {

// Contact suggestions for typed text.
struct CVTContactQueryUtility {
    // Contacts whose address or full name contains the text, whatever its case and accents, best ranked
    // first; for empty text, only contacts with an empty address. The text is only ever a bound value.
    static os::FetchRequest contacts_search_clauses(const std::string& text, std::optional<std::int64_t> limit);
};

}  // namespace vantor
