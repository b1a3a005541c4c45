#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVTAccountShadow.h"

namespace vantor {

class CVTFolder;

// A snapshot of a folder. Throws data_error missing_account, then missing_identifier.
class CVTFolderShadow {
public:
    explicit CVTFolderShadow(const CVTFolder& folder);

    std::string path;
    os::ObjectID folder;
    folder_type folder_typez = folder_type::generic;
    std::string gmail_label_id;
    std::uint64_t gmail_history_id = 0;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<os::Date> min_message_date;
    std::optional<os::Date> max_message_date;
};

}  // namespace vantor
