#pragma once
#include <string_view>
#include <vector>

namespace vantor {

class Services;

// One subsystem's part of the application: the install that puts its hooks into the services.
struct SubsystemInstall {
    std::string_view name;
    void (*install)(Services& services);
};

// Every subsystem's install, in the order the application calls them at launch.
std::vector<SubsystemInstall> subsystem_installs();

}  // namespace vantor
