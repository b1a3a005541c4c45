#pragma once
#include <optional>
#include <string>

namespace vantor {

// What the machine's locale says about where the user is.
struct LocaleInfo {
    std::optional<std::string> region;        // "FR"
    std::optional<std::string> country_name;  // the region's name in the locale's language
    std::optional<std::string> language;      // "fr"
    std::string time_zone;                    // "Europe/Paris"

    // The process's current locale and time zone.
    static LocaleInfo current();
};

}  // namespace vantor
