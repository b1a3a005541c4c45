#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "KDMailChimpList.h"

namespace vantor {

// The result of CVTLocalInfoOperation: at most "ip", "country_code", "continent_code" and "country".
using LocalInfoTable = std::map<std::string, std::string>;

// Where the machine is, as the IP services told it during the last account addition. Never persisted.
// Written when the local information operation finishes and read by the sheet and the sign-up on other
// queues, so the fields are reached through a lock.
class CVTLocalInfo {
public:
    static CVTLocalInfo& shared();

    std::optional<std::string> my_ip() const;
    std::optional<std::string> my_country_code() const;
    std::optional<std::string> my_country_name() const;
    std::optional<std::string> my_continent_code() const;
    std::shared_ptr<const KDMailChimpList> my_mail_chimp_list() const;

    void set_my_ip(std::optional<std::string> value);
    void set_my_mail_chimp_list(std::shared_ptr<const KDMailChimpList> list);

    // The European Union country codes ("GB" included), 28 entries.
    static const std::vector<std::string>& eu_iso_codes();

    // Whether the user is taken to be in the European Union: the services' country code, else the locale's
    // region, else the continent code "EU".
    bool is_eu() const;
    bool is_eu(const std::optional<std::string>& locale_region) const;

    // The completion of the add-account flow's local information operation: an error is logged and changes
    // nothing; a table replaces the four network fields (a missing key clears its field).
    static void apply_local_info(const CVTOperation<LocalInfoTable>& op, CVTLocalInfo& info);

    // Back to the empty state (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    std::optional<std::string> my_ip_;
    std::optional<std::string> my_country_code_;
    std::optional<std::string> my_country_name_;
    std::optional<std::string> my_continent_code_;
    std::shared_ptr<const KDMailChimpList> my_mail_chimp_list_;
};

}  // namespace vantor
