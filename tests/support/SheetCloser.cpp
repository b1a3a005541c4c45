// X11 headers define macros that clash with C++ libraries: they stay in this file.
#include "SheetCloser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace vantor::test {

namespace {
// The process that made a window, by its _NET_WM_PID; 0 when it does not say.
pid_t owner_of(Display* display, Window window, Atom pid_atom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 32 && count == 1) {
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return owner;
}

// The program's windows come and go while the walk runs: a window gone between the listing and the question
// is skipped (the call answers 0) rather than a reason for Xlib's default handler to end the test program.
int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }
}  // namespace

int close_sheets_of(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    auto* previous_handler = XSetErrorHandler(ignore_vanished_windows);
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            Window window = children[i], over = 0;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
            if (!XGetTransientForHint(display, window, &over) || owner_of(display, window, pid_atom) != pid) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            ++asked;
        }
        if (children) XFree(children);
    }
    // Errors of the calls above arrive by this sync, while the handler still ignores them.
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    return asked;
}

int close_sheets_when_shown(pid_t pid, std::chrono::milliseconds timeout) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    // Listening starts before the first look, so a sheet mapped right after it still wakes the wait.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int asked = 0;
    while ((asked = close_sheets_of(pid)) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (!XPending(display)) {
            pollfd events{ConnectionNumber(display), POLLIN, 0};
            if (poll(&events, 1, static_cast<int>(left.count())) <= 0) continue;
        }
        // A window mapped, moved or changed on the display: look again.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    XCloseDisplay(display);
    return asked;
}

}  // namespace vantor::test
