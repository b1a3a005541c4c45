/*
 * Builds an alert's texts from an error, reading the display name afresh at each call.
 */
#include "ErrorPresentation.h"

#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

ErrorAlertContent error_alert_content(const CVTError& error) {
    return {app_display_name(), ns_error_code(error), app_display_name(), localized(error.localized_description())};
}

}  // namespace vantor
