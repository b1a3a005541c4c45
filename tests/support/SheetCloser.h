#pragma once
#include <sys/types.h>

#include <chrono>

namespace vantor::test {

// Closes the sheets and dialogs another process shows on the display: every mapped window of that process
// (by _NET_WM_PID) that is transient for another is asked to close, as a window manager's close button asks
// (WM_DELETE_WINDOW). Returns how many were asked; -1 without a display.
int close_sheets_of(pid_t pid);
// Waits until the process shows a sheet (woken by the display's map events, at most `timeout`), then closes
// its sheets as close_sheets_of does. Returns how many were asked: 0 when none showed in time.
int close_sheets_when_shown(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace vantor::test
