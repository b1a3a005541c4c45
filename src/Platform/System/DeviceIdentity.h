#pragma once
#include <optional>
#include <string>

namespace vantor {

// What the machine says about itself, read from DMI, /etc/machine-id and uname.
struct DeviceIdentity {
    std::optional<std::string> model;          // DMI product name, "," and product version when present
    std::optional<std::string> machine_id;     // stable machine identifier
    std::optional<std::string> host_name;
    std::optional<std::string> os_system;      // the kernel's own version string
    std::optional<std::string> os_version;     // major.minor.patch

    static DeviceIdentity read(const std::string& sysfs_dmi = "/sys/class/dmi/id",
                               const std::string& machine_id_file = "/etc/machine-id");
};

}  // namespace vantor
