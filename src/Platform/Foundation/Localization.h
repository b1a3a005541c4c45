#pragma once
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vantor {

// The interface's texts are written in English and shown through gettext in the user's language, from the
// catalogues of this text domain (<locale folder>/<language>/LC_MESSAGES/mail-vantor.mo); a text without a
// translation shows as written. The build's template (po/mail-vantor.pot) holds every text marked by the calls
// below.
inline constexpr const char* text_domain = "mail-vantor";

// The text the user sees for an interface text.
const char* _(const char* text);
// Marks a text for the template where it is looked up later through `localized` (tables of titles): the text
// itself.
constexpr const char* N_(const char* text) { return text; }
// The text the user sees for an interface text known only at run time (a table's title, a system folder's
// name); an empty text stays empty.
std::string localized(std::string_view text);

// A translated text with each "%s" replaced by the next argument (the names the text speaks of).
std::string format_text(const char* text, std::initializer_list<std::string_view> arguments);
inline std::string format_text(const char* text, std::string_view argument) { return format_text(text, {argument}); }
// The text (translated already) with each "%s" replaced by the next argument: for a translation escaped as
// HTML before markup goes into it.
std::string fill_text(std::string text, std::initializer_list<std::string_view> arguments);

// Reads the domain's catalogues from this folder (at launch, before the first text is shown).
void bind_text_domain(const std::filesystem::path& locale_folder);

}  // namespace vantor
