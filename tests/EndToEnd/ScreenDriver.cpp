// X11 headers define macros that clash with C++ libraries: they stay in this file.
#include "ScreenDriver.h"

#include "RealInput.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace vantor::test {

namespace {
// The header keeps the display as a void pointer so that its users need no X11 headers; it gets
// its real type back here.
Display* as_display(void* display) { return static_cast<Display*>(display); }

// Lets the client take in one input event before the next, as a person's input arrives.
void pause_after_input(Display* display) {
    // XSync returns once the server has processed the request, which says nothing of the client;
    // the sleep gives that process time to act. A click pauses three times, so it takes at least
    // 45 ms.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// Reads a UTF-8 property, or gives an empty string when it is absent, has another type or the
// window is gone. The length limit counts 32-bit units: 1024 of them are 4096 bytes.
std::string text_property(Display* display, Window window, const char* name) {
    Atom atom = XInternAtom(display, name, False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, utf8, &type, &format, &count, &left, &data) ==
            Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return text;
}

// Gives 0 when the window names no process, so such a window matches no real pid in windows_of.
pid_t owner_of(Display* display, Window window) {
    Atom atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
            Success &&
        data && format == 32 && count == 1) {
        // Xlib hands out format-32 items as longs, also where a long has 64 bits, so the value is
        // read as one and then narrowed.
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return owner;
}
}  // namespace

// Counts only pixels that lie in both pictures; box.x and box.y must not be negative, as only the
// far edges are clipped. 5 changed pixels in a 10 by 10 box give 0.05, and a box with nothing to
// compare gives 0.
double Screenshot::difference(const Screenshot& other, const Box& box) const {
    long differing = 0, all = 0;
    for (int y = box.y; y < box.y + box.height && y < height && y < other.height; ++y) {
        for (int x = box.x; x < box.x + box.width && x < width && x < other.width; ++x) {
            differing += at(x, y) != other.at(x, y);
            ++all;
        }
    }
    return all ? double(differing) / double(all) : 0;
}

namespace {
// Dark means that the channels average below 128: 0x7f7f7f sums to 381 and is dark, 0x808080 sums
// to 384 and is not. Pure red, at 255, counts as dark too.
bool dark(uint32_t p) { return int(p >> 16 & 0xff) + int(p >> 8 & 0xff) + int(p & 0xff) < 3 * 128; }
}  // namespace

double Screenshot::ink(const Box& box) const {
    // The same threshold as dark(): change both together, or ink and ink_difference will disagree
    // about what text is.
    return share(box, [](int r, int g, int b) { return r + g + b < 3 * 128; });
}

double Screenshot::ink_difference(const Screenshot& other, const Box& box) const {
    long differing = 0, all = 0;
    for (int y = box.y; y < box.y + box.height && y < height && y < other.height; ++y) {
        for (int x = box.x; x < box.x + box.width && x < width && x < other.width; ++x) {
            // Compares the two dark-or-not answers, not the colours: black text whose ground turns
            // from white to pale blue adds nothing.
            differing += dark(at(x, y)) != dark(other.at(x, y));
            ++all;
        }
    }
    return all ? double(differing) / double(all) : 0;
}

bool Screenshot::save_png(const std::string& path) const {
    if (pixels.empty()) return false;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Copied row by row because cairo's stride may be wider than the picture; RGB24 keeps each
    // pixel in 32 bits and ignores the top byte, as `pixels` does.
    for (int y = 0; y < height; ++y) std::memcpy(data + y * stride, &pixels[size_t(y) * width], size_t(width) * 4);
    // Cairo must be told that its pixels were written behind its back before it uses them again.
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

namespace {
// The client's windows come and go while the driver walks them: a window gone between the listing and the
// question is skipped (the call answers 0), not a reason for Xlib's default handler to end the test program.
int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }
}  // namespace

// A null display is kept and makes available() false; the other methods expect an open one. The
// error handler is set for the whole process, not just for this connection.
ScreenDriver::ScreenDriver() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_vanished_windows); }

// `image` is set only once its segment is attached, so a non-null image is ready for use.
// `unavailable` keeps a failed set-up from being tried again at each grab.
struct ScreenDriver::Shared {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool unavailable = false;
};

ScreenDriver::~ScreenDriver() {
    // The server's detach needs the connection still open, so the shared image goes before the
    // display is closed.
    if (shared_ && shared_->image) {
        XShmDetach(as_display(display_), &shared_->segment);
        XDestroyImage(shared_->image);
        shmdt(shared_->segment.shmaddr);
    }
    delete shared_;
    if (display_) XCloseDisplay(as_display(display_));
}

// Looks at the root's direct children only, in the server's stacking order, bottom to top.
std::vector<ShownWindow> ScreenDriver::windows_of(pid_t pid) {
    auto* display = as_display(display_);
    std::vector<ShownWindow> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        Window window = children[i], over = 0, child = 0;
        XWindowAttributes attributes;
        // A window that vanished fails the first test, so its unfilled attributes are never read.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        if (owner_of(display, window) != pid) continue;
        ShownWindow shown;
        shown.id = window;
        XTranslateCoordinates(display, window, root, 0, 0, &shown.box.x, &shown.box.y, &child);
        shown.box.width = attributes.width;
        shown.box.height = attributes.height;
        shown.title = text_property(display, window, "_NET_WM_NAME");
        // Only the presence of the hint counts; which window it names is not kept.
        shown.transient = XGetTransientForHint(display, window, &over) != 0;
        found.push_back(shown);
    }
    if (children) XFree(children);
    return found;
}

// On failure the picture stays empty: difference and ink then give 0, and save_png gives false.
Screenshot ScreenDriver::grab() {
    auto* display = as_display(display_);
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    Screenshot shot;
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(size_t(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        // The mask clears bits above the colour, so equal colours compare equal whether they come
        // from here or from grab_fast.
        for (int x = 0; x < shot.width; ++x) shot.pixels[size_t(y) * shot.width + x] = XGetPixel(image, x, y) & 0xffffff;
    }
    XDestroyImage(image);
    return shot;
}

void ScreenDriver::grab_fast(Screenshot& shot) {
    auto* display = as_display(display_);
    // Set up once, at the screen's size at that time; later calls reuse the same image and
    // segment.
    if (!shared_) {
        shared_ = new Shared;
        int screen = DefaultScreen(display);
        if (XShmQueryExtension(display)) {
            auto* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                          nullptr, &shared_->segment, DisplayWidth(display, screen),
                                          DisplayHeight(display, screen));
            // The copy below reads each pixel as a uint32_t, so other pixel sizes are left to
            // grab().
            if (image && image->bits_per_pixel == 32) {
                shared_->segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
                shared_->segment.shmaddr = image->data = static_cast<char*>(shmat(shared_->segment.shmid, nullptr, 0));
                shared_->segment.readOnly = False;
                bool attached = shared_->segment.shmaddr != reinterpret_cast<char*>(-1) &&
                                XShmAttach(display, &shared_->segment);
                // The server must have attached the segment before it is marked for removal just
                // below.
                XSync(display, False);
                // Marked for removal at once: the segment goes with the last detach, however this process ends.
                shmctl(shared_->segment.shmid, IPC_RMID, nullptr);
                if (attached) shared_->image = image;
            }
            if (!shared_->image && image) XDestroyImage(image);
        }
        shared_->unavailable = !shared_->image;
    }
    if (shared_->unavailable ||
        !XShmGetImage(display, DefaultRootWindow(display), shared_->image, 0, 0, AllPlanes)) {
        shot = grab();
        return;
    }
    auto* image = shared_->image;
    shot.width = image->width;
    shot.height = image->height;
    shot.pixels.resize(size_t(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        // Rows are found by bytes_per_line, since they may be padded beyond the width.
        auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
        uint32_t* out = &shot.pixels[size_t(y) * shot.width];
        for (int x = 0; x < shot.width; ++x) out[x] = row[x] & 0xffffff;
    }
}

void ScreenDriver::button(unsigned number, bool down) {
    auto* display = as_display(display_);
    // Flushed without the pause of the other input calls, so that the caller sets the timing
    // between press and release.
    XTestFakeButtonEvent(display, number, down ? True : False, 0);
    XFlush(display);
}

void ScreenDriver::move(int x, int y) {
    auto* display = as_display(display_);
    // Screen -1 means the one the pointer is on; x and y count from the root's corner, as the
    // boxes from windows_of do.
    XTestFakeMotionEvent(display, -1, x, y, 0);
    pause_after_input(display);
}

void ScreenDriver::click(int x, int y, unsigned button) {
    auto* display = as_display(display_);
    move(x, y);
    XTestFakeButtonEvent(display, button, True, 0);
    pause_after_input(display);
    XTestFakeButtonEvent(display, button, False, 0);
    pause_after_input(display);
}

void ScreenDriver::double_click(int x, int y) {
    auto* display = as_display(display_);
    move(x, y);
    // No pause between the clicks, so that both fall within the client's double-click time.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    pause_after_input(display);
}

void ScreenDriver::key(unsigned long keysym, unsigned modifiers) {
    fake_key(display_, keysym, modifiers);
    pause_after_input(as_display(display_));
}

void ScreenDriver::type(const std::string& text) {
    auto* display = as_display(display_);
    for (char c : text) {
        // Printable ASCII characters have keysyms equal to their codes; a newline does not and
        // becomes Return. The unsigned cast keeps a char above 127 from turning into a huge value.
        KeySym keysym = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
        KeyCode code = XKeysymToKeycode(display, keysym);
        // Shift is needed when the key's plain level gives another symbol: the key for "A" (0x41)
        // gives "a" (0x61) unshifted, so Shift is held; for "a" the two match. A character with no
        // key gets no Shift.
        bool shifted = code && XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
        key(keysym, shifted ? shift : 0);
    }
}

void ScreenDriver::focus(unsigned long window) {
    auto* display = as_display(display_);
    // If the window goes away, the focus falls back to whatever window the pointer is in.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    pause_after_input(display);
}

void ScreenDriver::ask_to_close(unsigned long window) {
    auto* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. This only
    // asks: the caller has to wait for the window to go.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace vantor::test
