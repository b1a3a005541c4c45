/*
 * Maps environments and device types to and from their text and number forms.
 */
#include "CVTEnvironment.h"

namespace vantor {

std::string_view text_value(CVTEnvironment environment) {
    switch (environment) {
        case CVTEnvironment::dev: return "DEV";
        case CVTEnvironment::pub: return "PUB";
        case CVTEnvironment::prd: return "PRD";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string_view case_name(CVTEnvironment environment) {
    switch (environment) {
        case CVTEnvironment::dev: return "dev";
        case CVTEnvironment::pub: return "pub";
        case CVTEnvironment::prd: return "prd";
    }
    return {};
}

// The match is exact, case included: "PRD" gives prd, "prd" gives nothing.
std::optional<CVTEnvironment> environment_from_text(std::string_view text) {
    for (auto env : {CVTEnvironment::dev, CVTEnvironment::pub, CVTEnvironment::prd}) {
        if (text_value(env) == text) return env;
    }
    return std::nullopt;
}

std::optional<DeviceType> device_type_from_int(int value) {
    // The bounds follow the enumerators 0 to 2 and must grow with them.
    if (value >= 0 && value <= 2) return static_cast<DeviceType>(value);
    return std::nullopt;
}

}  // namespace vantor
