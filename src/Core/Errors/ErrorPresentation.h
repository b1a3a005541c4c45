#pragma once
#include <string>

#include "CVTError.h"

namespace vantor {

// What an error alert shows: the display name as domain and message, the error's code, and its description
// as the recovery suggestion (the alert's informative text).
struct ErrorAlertContent {
    std::string domain;
    long code = 0;
    std::string localized_description;
    std::string recovery_suggestion;
};

ErrorAlertContent error_alert_content(const CVTError& error);

}  // namespace vantor
