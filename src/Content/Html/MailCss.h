// The CSS mail may keep, in style elements and style attributes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor::mail_css {

// The style sheet or declarations with every url() that is no allowed image written "none"; none for CSS
// that could load or run anything past that (imports, escapes, expressions, bindings, image sets).
std::optional<std::string> filtered(std::string_view css, bool allow_remote_images);
// The declarations without "!important": each "!" goes, with the "important" after it (blanks between); a
// value left holding another spelling of it is invalid, so that declaration goes too.
std::string without_importance(std::string_view css);

}  // namespace vantor::mail_css
