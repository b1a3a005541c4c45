#pragma once

namespace vantor {
class Services;
}

namespace vantor::people {

// Puts the people subsystem into the application: the avatar manager and the address-book import that
// start-up runs, and the image cache the account layer clears.
void install(Services& services);

}  // namespace vantor::people
