#include "Localization.h"

#include <libintl.h>

namespace vantor {

// gettext answers the empty text with the catalogue's header: it is never looked up.
const char* _(const char* text) { return text && *text ? dgettext(text_domain, text) : ""; }

std::string localized(std::string_view text) {
    if (text.empty()) return {};
    std::string key(text);
    return dgettext(text_domain, key.c_str());
}

std::string format_text(const char* text, std::initializer_list<std::string_view> arguments) {
    return fill_text(_(text), arguments);
}

std::string fill_text(std::string out, std::initializer_list<std::string_view> arguments) {
    std::size_t from = 0;
    for (auto argument : arguments) {
        auto at = out.find("%s", from);
        if (at == std::string::npos) break;
        out.replace(at, 2, argument);
        from = at + argument.size();  // a name holding "%s" stays as it is
    }
    return out;
}

void bind_text_domain(const std::filesystem::path& locale_folder) {
    bindtextdomain(text_domain, locale_folder.c_str());
    bind_textdomain_codeset(text_domain, "UTF-8");
}

}  // namespace vantor
