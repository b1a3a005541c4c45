#pragma once
#include <string>

namespace vantor {

class CVTAction;

// Tells the user what a command will not do, through the error presenter the interface installs (nothing
// without one). Any thread; the alert comes later on the main queue.
void tell_user(const std::string& text);

// Called as a record settles (done, or given up for good). When it belongs to an undo or redo step, nothing of
// the step is left to run and a record of it was given up, the user hears, once the transaction commits, that
// the step did not reach Gmail: nothing else would show it. Other commands need no word: the rows they hid
// come back.
void tell_if_undo_given_up(const CVTAction& action);

}  // namespace vantor
