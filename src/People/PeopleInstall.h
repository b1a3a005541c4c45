#pragma once

namespace vantor {
class Services;
}

namespace vantor::people {

// Puts the people subsystem into the application: the avatar manager that start-up activates, the avatar
// sources' address-book and photo-link hooks ("not available" until the address book is connected), the
// address-book import that start-up runs, and the image cache the account layer clears.
void install(Services& services);

}  // namespace vantor::people
