// The interface's texts read through a catalogue compiled with msgfmt, as a translation would be installed: the
// translated texts, the English ones where the catalogue has none, and names put into translated texts.
#include <gtest/gtest.h>

#include <clocale>

#include "FrenchCatalogue.h"
#include "Platform/Foundation/Localization.h"
#include "TempHome.h"

using namespace vantor;

namespace {

TEST(Localization, TextsComeFromTheCatalogueAndOthersStayEnglish) {
    test::TempDir dir;
    ASSERT_TRUE(test::use_french_catalogue(dir.path(), "msgid \"Quit\"\nmsgstr \"Quitter\"\n\n"
                                                       "msgid \"Empty %s?\"\nmsgstr \"Vider « %s » ?\"\n"));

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
