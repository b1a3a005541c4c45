#pragma once

namespace vantor {
class Services;
}

namespace vantor::sync {

// Puts synchronisation into the application: the refresh cycle for start-up and the account layer, and what
// the cycle reads of the accounts and the store.
void install(Services& services);

}  // namespace vantor::sync
