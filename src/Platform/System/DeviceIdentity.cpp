/*
 * Collects the machine's model, id, host name and kernel version from small text files and system
 * calls. Each source is read independently, and one that fails or is blank leaves its field empty
 * without stopping the rest.
 */
#include "DeviceIdentity.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vantor {

namespace {
std::optional<std::string> first_line(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}
}  // namespace

DeviceIdentity DeviceIdentity::read(const std::string& sysfs_dmi, const std::string& machine_id_file) {
    DeviceIdentity identity;
    auto product = first_line(sysfs_dmi + "/product_name");
    auto version = first_line(sysfs_dmi + "/product_version");
    // "Laptop" with version "3" gives "Laptop,3"; a version without a product name is dropped.
    if (product) identity.model = version ? *product + "," + *version : *product;
    identity.machine_id = first_line(machine_id_file);

    char host[256] = {};
    // The last byte is held back and stays zero, so a cut-off name still ends.
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) identity.host_name = host;

    utsname uts{};
    if (uname(&uts) == 0) {
        identity.os_system = std::string(uts.sysname) + " " + uts.release + " " + uts.version;
        int major = 0, minor = 0, patch = 0;
        // "6.8.0-45-generic" gives 6.8.0; parts that do not parse stay 0.
        std::sscanf(uts.release, "%d.%d.%d", &major, &minor, &patch);
        identity.os_version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
    return identity;
}

}  // namespace vantor
