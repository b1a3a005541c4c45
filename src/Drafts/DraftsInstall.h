#pragma once

namespace vantor {
class Services;
}

namespace vantor::drafts {

// Puts the drafts into the application: the records of draft actions that the action manager stores, and
// the compose entry it hands the composer kinds to.
void install(Services& services);

}  // namespace vantor::drafts
