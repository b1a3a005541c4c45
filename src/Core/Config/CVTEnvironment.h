#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Where the build runs; chooses log levels and outputs.
enum class CVTEnvironment { dev, pub, prd };

std::string_view text_value(CVTEnvironment environment);         // "DEV", "PUB", "PRD"
std::string_view case_name(CVTEnvironment environment);          // "dev", "pub", "prd"
std::optional<CVTEnvironment> environment_from_text(std::string_view text);

// The kind of device; this system is always a desktop (mac 0).
enum class DeviceType { mac = 0, iphone = 1, ipad = 2 };
std::optional<DeviceType> device_type_from_int(int value);

}  // namespace vantor
