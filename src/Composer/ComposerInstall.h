#pragma once
#include <memory>

namespace vantor {
class Services;
class CVTComposerManager;
}

namespace vantor::composer {

// Puts the composer into the application: its alerts, and the composer manager that opens a window for each
// draft created for a compose request and brings an open draft's window to the front.
void install(Services& services);

// The composer manager of the current services.
std::shared_ptr<CVTComposerManager> composer_manager();

}  // namespace vantor::composer
