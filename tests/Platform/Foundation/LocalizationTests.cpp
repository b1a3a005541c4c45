// The interface's texts read through a catalogue compiled with msgfmt, as a translation would be installed: the
// translated texts, the English ones where the catalogue has none, and names put into translated texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

#include "Platform/Foundation/Localization.h"
#include "TempHome.h"

using namespace vantor;

namespace {

TEST(Localization, TextsComeFromTheCatalogueAndOthersStayEnglish) {
    test::TempDir dir;
    auto folder = dir.path() / "locale" / "fr" / "LC_MESSAGES";
    std::filesystem::create_directories(folder);
    std::ofstream(dir.path() / "fr.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                           "msgid \"Quit\"\nmsgstr \"Quitter\"\n\n"
                                           "msgid \"Empty %s?\"\nmsgstr \"Vider « %s » ?\"\n";
    std::string compile = "msgfmt --check -o '" + (folder / "mail-vantor.mo").string() + "' '" + (dir.path() / "fr.po").string() + "'";
    ASSERT_EQ(std::system(compile.c_str()), 0);
    // Any locale but C and POSIX lets gettext follow LANGUAGE; C.UTF-8 is always there.
    setenv("LANGUAGE", "fr", 1);
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    bind_text_domain(dir.path() / "locale");

    struct Case {
        std::string shown, expected;
    } cases[] = {
        {_("Quit"), "Quitter"},
        {localized("Quit"), "Quitter"},
        {_("Archive"), "Archive"},  // no translation: as written
        {format_text("Empty %s?", "Trash"), "Vider « Trash » ?"},
        {format_text("Empty %s of %s", {"Trash", "%s"}), "Empty Trash of %s"},  // a name holding %s stays
        {_(""), ""},  // never the catalogue's header
        {localized(""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
