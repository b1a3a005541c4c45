#pragma once
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/Localization.h"

namespace vantor::test {

// Compiles the entries (msgid and msgstr pairs as a .po file writes them) with msgfmt into a French catalogue
// under the folder, as a translation would be installed, and shows the interface's texts from it. False when
// msgfmt refuses the entries or the locale cannot be set. setlocale(LC_ALL, "C") afterwards ends it.
inline bool use_french_catalogue(const std::filesystem::path& folder, const std::string& entries) {
    auto messages = folder / "locale" / "fr" / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    std::ofstream(folder / "fr.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << entries;
    std::string compile =
        "msgfmt --check -o '" + (messages / "mail-vantor.mo").string() + "' '" + (folder / "fr.po").string() + "'";
    if (std::system(compile.c_str()) != 0) return false;
    // Any locale but C and POSIX lets gettext follow LANGUAGE; C.UTF-8 is always there.
    setenv("LANGUAGE", "fr", 1);
    if (!std::setlocale(LC_ALL, "C.UTF-8")) return false;
    bind_text_domain(folder / "locale");
    return true;
}

}  // namespace vantor::test
