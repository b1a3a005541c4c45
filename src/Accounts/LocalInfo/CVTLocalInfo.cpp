/*
 * Keeps the process-wide answer to where the machine is, and derives from it whether the user
 * counts as being in the European Union. apply_local_info() fills the four network fields from a
 * finished look-up, while the mailing list is set separately. Getters return copies taken under
 * the mutex, so values from two getter calls may belong to different look-ups.
 */
#include "CVTLocalInfo.h"

#include <algorithm>
#include <cctype>

#include "Core/Singletons/Log.h"
#include "LocaleInfo.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {

std::optional<std::string> entry(const LocalInfoTable& table, const char* key) {
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}
}  // namespace

CVTLocalInfo& CVTLocalInfo::shared() {
    return shared_object<CVTLocalInfo>();
}

std::optional<std::string> CVTLocalInfo::my_ip() const {
    std::lock_guard lock(mutex_);
    return my_ip_;
}
std::optional<std::string> CVTLocalInfo::my_country_code() const {
    std::lock_guard lock(mutex_);
    return my_country_code_;
}
std::optional<std::string> CVTLocalInfo::my_country_name() const {
    std::lock_guard lock(mutex_);
    return my_country_name_;
}
std::optional<std::string> CVTLocalInfo::my_continent_code() const {
    std::lock_guard lock(mutex_);
    return my_continent_code_;
}
std::shared_ptr<const KDMailChimpList> CVTLocalInfo::my_mail_chimp_list() const {
    std::lock_guard lock(mutex_);
    return my_mail_chimp_list_;
}

void CVTLocalInfo::set_my_ip(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    my_ip_ = std::move(value);
}

void CVTLocalInfo::set_my_mail_chimp_list(std::shared_ptr<const KDMailChimpList> list) {
    std::lock_guard lock(mutex_);
    my_mail_chimp_list_ = std::move(list);
}

const std::vector<std::string>& CVTLocalInfo::eu_iso_codes() {
    static const std::vector<std::string> codes = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI",
                                                   "FR", "GB", "GR", "HR", "HU", "IE", "IT", "LT", "LU", "LV",
                                                   "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"};
    return codes;
}

// The locale is read before the other overload takes the mutex, so no ICU work happens under the
// lock.
bool CVTLocalInfo::is_eu() const { return is_eu(LocaleInfo::current().region); }

// Each source can only add a yes: country code "US" with region "fr" still gives true, because the
// region is upper-cased and found in the list. With no country code and no region, the continent
// code alone decides.
bool CVTLocalInfo::is_eu(const std::optional<std::string>& locale_region) const {
    const auto& codes = eu_iso_codes();
    auto listed = [&](const std::string& code) {
        return std::find(codes.begin(), codes.end(), ascii_upper(code)) != codes.end();
    };
    // The mutex is not recursive, so the fields are read directly from here on; calling
    // my_country_code() would deadlock.
    std::lock_guard lock(mutex_);
    if (my_country_code_ && listed(*my_country_code_)) return true;
    if (locale_region && listed(*locale_region)) return true;
    return ascii_upper(my_continent_code_.value_or("")) == "EU";
}

void CVTLocalInfo::apply_local_info(const CVTOperation<LocalInfoTable>& op, CVTLocalInfo& info) {
    if (auto error = op.error()) {
        log_error("CVTAllIpOperation " + error->text());
        return;
    }
    auto table = op.typed_result();
    if (!table) return;
    // One lock covers all four assignments, so is_eu() cannot see the country code of one look-up
    // with the continent of another. An empty table clears all four fields.
    std::lock_guard lock(info.mutex_);
    info.my_ip_ = entry(*table, "ip");
    info.my_country_name_ = entry(*table, "country");
    info.my_country_code_ = entry(*table, "country_code");
    info.my_continent_code_ = entry(*table, "continent_code");
}

// Unlike apply_local_info(), this also drops the mailing list, so a sign-up made afterwards needs
// set_my_mail_chimp_list() again.
void CVTLocalInfo::reset() {
    std::lock_guard lock(mutex_);
    my_ip_.reset();
    my_country_code_.reset();
    my_country_name_.reset();
    my_continent_code_.reset();
    my_mail_chimp_list_.reset();
}

}  // namespace vantor
