#pragma once
#include <string>
#include <string_view>

namespace vantor::os {

// The form text is compared in when case and diacritics do not count: decomposed, combining marks dropped,
// case-folded, recomposed. "Émile" and "emile" fold alike.
std::string fold_text(std::string_view text);

}  // namespace vantor::os
