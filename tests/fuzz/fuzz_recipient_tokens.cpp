// Typed and pasted recipient text through the token parser: whatever comes in, no recipient's address or name
// holds a control character or a line or paragraph separator, and no address holds an upper-case ASCII letter.
// The first line is typed text parsed at its separators; the rest is pasted as one entry among finished tokens.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Drafts/Recipients/CVTRecipientTokenParser.h"
#include "FuzzInput.h"

using namespace vantor;

namespace {
void check(const std::vector<CVTComposerAddress>& addresses) {
    for (const auto& address : addresses) {
        for (const std::string* text : {&address.mail(), &address.name()}) {
            if (CVTRecipientTokenParser::without_controls(*text) != *text) {
                std::fprintf(stderr, "a control reached a recipient: \"%s\" <%s>\n", address.name().c_str(),
                             address.mail().c_str());
                std::abort();
            }
        }
        for (char c : address.mail()) {
            if (c >= 'A' && c <= 'Z') {
                std::fprintf(stderr, "an address kept upper case: %s\n", address.mail().c_str());
                std::abort();
            }
        }
        CVTRecipientTokenParser::is_valid(address);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [typed, pasted] = fuzz::first_line_and_rest(fuzz::text(data, size));
    check(CVTRecipientTokenParser::parse_addresses(typed));
    std::vector<CVTRecipientTokenEntry> entries{CVTComposerAddress("kept@example.com", "Kept"), std::string(pasted)};
    auto tokens = CVTRecipientTokenParser::tokens_to_add(entries);
    check(tokens);
    CVTRecipientTokenParser::same_recipients(tokens, CVTRecipientTokenParser::parse_addresses(pasted));
    return 0;
}
