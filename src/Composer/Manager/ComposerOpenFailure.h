#pragma once
#include <exception>
#include <string>

namespace vantor {

// Why a draft could not become a composer, in words for its alert: a headline and what failed (the folder
// and the system's reason when a folder could not be made), never an error's bare number.
struct ComposerOpenFailure {
    std::string message;
    std::string informative;
};

ComposerOpenFailure composer_open_failure(const std::exception& error);

// Shows the failure as an alert on the application's active window (the composer's own never shows).
void show_composer_open_failure(const std::exception& error);

}  // namespace vantor
