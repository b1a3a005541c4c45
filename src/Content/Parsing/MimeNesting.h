#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// libetpan's MIME reader recurses once per nested part, with no limit of its own: a file of 50,000 chained
// messages would run it out of stack before any check of ours could run. This reads the part structure
// from the bytes without recursing (its headers, boundaries and the defaults of digests) and hands back a
// copy in which every multipart or message part nested deeper than max_depth reads as a single part, its
// "Content-Type" header renamed; nothing when no part needs it. A part's depth counts as the part tree
// does: the message's main part is at 0, each multipart or embedded message adds one.
//
// The scan follows libetpan's reading closely, but a crafted file could still lead the two apart; as a
// bound that holds whatever libetpan makes of the bytes, no more than max_container_headers multipart or
// message headers are left in the copy (each level of libetpan's recursion takes one of its own, or two
// levels in a digest): 256 keep it under 520 levels, some 250 KiB of stack (measured: 2,000 chained
// messages fit in 1 MiB), while a message needs that many only past 256 multipart or message parts.
// libetpan recurses into nested comments of header fields as well: parentheses that
// would open past max_comment_nesting in one field are blanked.
struct NestingCut {
    std::string bytes;
    std::size_t parts_cut = 0;            // parts made single because they lie too deep
    std::size_t headers_beyond_cap = 0;   // container headers renamed past max_container_headers
    std::size_t parentheses_blanked = 0;  // "(" past max_comment_nesting
};
inline constexpr std::size_t max_container_headers = 256;
inline constexpr int max_comment_nesting = 32;
std::optional<NestingCut> cut_deep_nesting(std::string_view bytes, int max_depth);

}  // namespace vantor
