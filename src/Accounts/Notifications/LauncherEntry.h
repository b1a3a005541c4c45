#pragma once

namespace vantor {

// The new-mail mark as docks show it (dash-to-dock, Plasma's task manager): the launcher-entry signal
// (com.canonical.Unity.LauncherEntry "Update") on the running application's session bus, naming the
// application's installed desktop entry, with a count of 1 shown while the mark is set and hidden once it is
// cleared. Nothing is sent while the application is not on a bus.
void send_launcher_entry_mark(bool marked);

}  // namespace vantor
