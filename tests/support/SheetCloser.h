#pragma once
#include <sys/types.h>

namespace vantor::test {

// Closes the sheets and dialogs another process shows on the display: every mapped window of that process
// (by _NET_WM_PID) that is transient for another is asked to close, as a window manager's close button asks
// (WM_DELETE_WINDOW). Returns how many were asked; -1 without a display.
int close_sheets_of(pid_t pid);

}  // namespace vantor::test
