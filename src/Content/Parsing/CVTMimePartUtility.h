#pragma once
#include <memory>
#include <string>
#include <vector>

struct mailmime_content;

namespace vantor {

struct MimePart;

// Parts of a MIME message: the type of a part as libetpan reads it, and the leaves of our part tree.
struct CVTMimePartUtility {
    // The leaf parts under a multipart, depth first and in order (multiparts inside it flattened; embedded
    // messages are leaves); empty for a part that is not a multipart.
    static std::vector<std::shared_ptr<MimePart>> leaf_parts(const MimePart& part);
    // "type/subtype" in lower case; empty when there is no content type.
    static std::string mime_type_of(const mailmime_content* content);
};

}  // namespace vantor
