// The CSS mail may keep, in style elements and style attributes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor::mail_css {

// The style sheet or declarations with every url() that is no allowed image written "none"; none for CSS
// that could load or run anything past that (imports, escapes, expressions, bindings, image sets).
std::optional<std::string> filtered(std::string_view css, bool allow_remote_images);

}  // namespace vantor::mail_css
