#pragma once

namespace vantor {

class CVTPreferenceData;

// Tells the user in an alert when their settings file could not be read at start (it was kept aside and the
// defaults stand), and whenever a change could not be saved (it holds until quit, not past it). One save alert
// at a time: failures while it is open add none. Main thread; the settings outlive the program's windows.
void watch_preference_file(CVTPreferenceData& preferences);

}  // namespace vantor
