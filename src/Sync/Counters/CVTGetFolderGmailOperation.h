#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"

namespace vantor {

// users.labels.get of one label: the label with its counters. Without an identifier it fails with
// missing_folder of data_error; for the local All Mail folder it sends nothing and finishes without result.
class CVTGetFolderGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> folder_identifier;

    GoogleQuery build_query() override;
};

}  // namespace vantor
