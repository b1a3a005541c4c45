#pragma once
#include <string>

namespace vantor {

class CVTAction;

// Tells the user what a command will not do, through the error presenter the interface installs (nothing
// without one). Any thread; the alert comes later on the main queue.
void tell_user(const std::string& text);

// Called as a record settles (done, or given up for good). When nothing of its command is left to run and a
// record of it was given up, the user hears, once the transaction commits, that the command (or the undo or
// redo of one) did not reach Gmail: its rows quietly come back otherwise. Drafts are left to their own alerts.
void tell_if_given_up(const CVTAction& action);

}  // namespace vantor
