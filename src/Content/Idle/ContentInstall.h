#pragma once

namespace vantor {
class Services;
}

namespace vantor::content {

// Puts the content layer into the application: the IMAP IDLE manager that start-up starts.
void install(Services& services);

}  // namespace vantor::content
