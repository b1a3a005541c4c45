// Templates fill in one pass: values are never searched again, and the longer of two keys at one place wins.
#include <gtest/gtest.h>

#include "Reader/Render/TemplateFill.h"

using namespace vantor;

TEST(TemplateFill, OnePassWithoutRescanning) {
    struct Case {
        const char* text;
        TemplateValues values;
        const char* expected;
    } cases[] = {
        {"<h1>#TITLEX#</h1>#SNIPPETX#", {{"#TITLEX#", "#SNIPPETX#"}, {"#SNIPPETX#", "s"}}, "<h1>#SNIPPETX#</h1>s"},
        {"#A##A#", {{"#A#", "#A#x"}}, "#A#x#A#x"},
        {"#CCX_HEADER# #CCX#", {{"#CCX#", "short"}, {"#CCX_HEADER#", "long"}}, "long short"},
        {"#CCX_HEADER_STYLE#", {{"#CCX_HEADER#", "no"}, {"#CCX_HEADER_STYLE#", "display:none;"}}, "display:none;"},
        {"icons8-star.svg #X#", {{"icons8-star.svg", "icons8-star-selected.svg"}}, "icons8-star-selected.svg #X#"},
        {"no keys #", {}, "no keys #"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_template(c.text, c.values), c.expected) << c.text;
}
