#pragma once

namespace vantor {
class Services;
}

namespace vantor::actions {

// Puts the actions into the application: the record cleaning the refresh cycle runs when the application
// resigns active.
void install(Services& services);

}  // namespace vantor::actions
