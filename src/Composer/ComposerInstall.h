#pragma once

namespace vantor {
class Services;
}

namespace vantor::composer {

// Puts the composer manager's side into the application: its alerts, and until the composer window exists,
// a launch that logs that the window is not available.
void install(Services& services);

}  // namespace vantor::composer
