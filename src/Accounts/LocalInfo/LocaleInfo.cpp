/*
 * Reads region, language and time zone from ICU's defaults. For "fr_FR" that gives region "FR",
 * country name "France" and language "fr"; a locale without a region leaves region and country
 * name unset.
 */
#include "LocaleInfo.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace vantor {

LocaleInfo LocaleInfo::current() {
    LocaleInfo info;
    const icu::Locale& locale = icu::Locale::getDefault();
    std::string region = locale.getCountry();
    if (!region.empty()) {
        info.region = region;
        icu::UnicodeString name;
        locale.getDisplayCountry(locale, name);
        std::string utf8;
        name.toUTF8String(utf8);
        // ICU falls back to the code itself when it has no name for it.
        if (!utf8.empty() && utf8 != region) info.country_name = utf8;
    }
    std::string language = locale.getLanguage();
    if (!language.empty()) info.language = language;
    // createDefault() hands over ownership, hence the unique_ptr. Without a zone time_zone stays
    // empty.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        id.toUTF8String(info.time_zone);
    }
    return info;
}

}  // namespace vantor
