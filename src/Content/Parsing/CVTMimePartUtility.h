#pragma once
#include <optional>
#include <string>
#include <vector>

struct mailmime;

namespace vantor {

// Parts of a MIME message as libetpan parses it.
struct CVTMimePartUtility {
    // The leaf parts under a multipart, depth first and in order, those of the given type only when one is
    // given (compared without letter case); empty for a part that is not a multipart.
    static std::vector<mailmime*> leaf_parts(mailmime* part, const std::optional<std::string>& mime_type = std::nullopt);
    // "type/subtype" in lower case; empty when the part has no content type.
    static std::string mime_type_of(const mailmime* part);
};

}  // namespace vantor
