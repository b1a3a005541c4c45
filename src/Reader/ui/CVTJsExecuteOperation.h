#pragma once
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

class CVTDetailFullWebViewController;

// One page function called with its argument; the operation stays running until the page has answered and
// `wait` has passed, so on a serial queue the next call waits for the page to take in this one.
class CVTJsExecuteOperation : public CVTOperation<nlohmann::json> {
public:
    std::optional<std::string> method;
    std::optional<nlohmann::json> parameter;
    // The reader whose current web view runs the call.
    std::weak_ptr<CVTDetailFullWebViewController> web_view;
    std::chrono::milliseconds wait{0};

    void execute() override;
};

}  // namespace vantor
