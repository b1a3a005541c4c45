// File names the interface gives in the user's language (a pasted picture, an untitled attachment) stay one
// safe file name whatever the translation holds.
#include <gtest/gtest.h>

#include <clocale>

#include "FrenchCatalogue.h"
#include "Store/Files/SafeFileName.h"
#include "TempHome.h"

using namespace vantor;

namespace {

TEST(TranslatedFileNames, ATranslationNeverLeavesTheFolderOrHidesTheFile) {
    test::TempDir dir;
    ASSERT_TRUE(test::use_french_catalogue(dir.path(), "msgid \"Pasted Image\"\nmsgstr \"../Image/collée\"\n\n"
                                                       "msgid \"Untitled Attachment\"\nmsgstr \"Pièce\\tjointe\"\n\n"
                                                       "msgid \"Untitled\"\nmsgstr \". .\"\n\n"
                                                       "msgid \"Unknown\"\nmsgstr \"C:\\\\Inconnu\"\n"));
    struct Case {
        const char* english;
        std::string expected;
    } cases[] = {
        {"Pasted Image", "-Image-collée"},            // no way up or into a folder, no hidden file
        {"Untitled Attachment", "Pièce jointe"},      // a control character is a blank
        {"Untitled", "Untitled"},                     // nothing left: the English name
        {"Unknown", "C:-Inconnu"},                    // a backslash is no separator either
        {"Unknown Name", "Unknown Name"},             // no translation: as written
    };
    for (const auto& c : cases) EXPECT_EQ(translated_file_name(c.english), c.expected) << c.english;
    std::setlocale(LC_ALL, "C");
}

}  // namespace
