#pragma once

namespace vantor {
class Services;
}

namespace vantor::viewkit {

// Puts the shared views into the application: the attachment preview and the error presenter.
void install(Services& services);

}  // namespace vantor::viewkit
