#pragma once

namespace vantor {
class Services;
}

namespace vantor::accounts {

// Puts the account layer into the application: the start-up's account and alias steps, the mailing list
// of newsletter sign-ups. Called once by the application's composition, before start-up runs.
void install(Services& services);

}  // namespace vantor::accounts
