// Mail HTML through the sanitiser: whatever comes in, what goes out is inert when parsed again in a page, with
// remote images blocked, and allowed with quotes folded.
#include <cstdio>
#include <cstdlib>

#include "Content/Html/HtmlSanitizer.h"
#include "FuzzInput.h"
#include "HtmlInertness.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the reader shows mail (remote images blocked, then allowed with quotes folded) and as the editor takes it.
    for (int use = 0; use < 3; ++use) {
        bool remote = use == 1;
        auto result = sanitize_mail_html(fuzz::text(data, size), {.allow_remote_images = remote,
                                                                  .fold_quotes = remote,
                                                                  .yield_inline_styles = use == 2});
        if (!result) continue;
        auto findings = test_html::inertness_findings(*result, {.remote_images_allowed = remote});
        if (!findings.empty()) {
            std::fprintf(stderr, "not inert: %s\n%s\n", findings.front().c_str(), result->c_str());
            std::abort();
        }
    }
    return 0;
}
