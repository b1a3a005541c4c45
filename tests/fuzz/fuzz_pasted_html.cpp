// What is pasted or dropped into the composer's editor, through the cleaning it passes before it enters the
// page: the first line is the plain text flavour, the rest the HTML flavour. Whatever comes in, what the page
// gets is inert when parsed, with remote images blocked.
#include <cstdio>
#include <cstdlib>

#include "Drafts/Folder/ComposerPage.h"
#include "FuzzInput.h"
#include "HtmlInertness.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [text, html] = fuzz::first_line_and_rest(fuzz::text(data, size));
    auto page = ComposerPage::pasted_html(html, text);
    auto findings = test_html::inertness_findings(page, {.remote_images_allowed = false});
    if (!findings.empty()) {
        std::fprintf(stderr, "not inert: %s\n%s\n", findings.front().c_str(), page.c_str());
        std::abort();
    }
    return 0;
}
