#pragma once
#include <optional>
#include <string>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Platform/Google/Resources/GmailLabels.h"

namespace vantor {

// users.labels.get of one label: the label with its counters. Without an identifier it fails with
// missing_folder of data_error; for the local All Mail folder it sends nothing and finishes without result.
class CVTGetFolderGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::LabelFields> {
public:
    std::optional<std::string> folder_identifier;

    GoogleQuery build_query() override;
};

}  // namespace vantor
