#pragma once
#include <string>
#include <vector>

namespace vantor {

// An interest group of a mailing list; the system creates none.
struct KDMailChimpGroup {
    std::string name;
    std::vector<std::string> groupsOfInterest;
};

// The mailing list sign-ups go to; only `name` (the list's identifier on the service) is sent.
struct KDMailChimpList {
    bool double_optin = false;
    bool send_welcome = true;
    bool update_existing = true;
    std::string name;
    std::vector<KDMailChimpGroup> groups;
};

}  // namespace vantor
