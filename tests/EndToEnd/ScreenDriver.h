#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    Box at(int dx, int dy, int w, int h) const { return {x + dx, y + dy, w, h}; }
    int center_x() const { return x + width / 2; }
    int center_y() const { return y + height / 2; }
};

// A picture of the whole screen, as 0xRRGGBB.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The share (0..1) of the box's pixels that differ from the other picture's.
    double difference(const Screenshot& other, const Box& box) const;
    // The share of the box's pixels for which `matches(red, green, blue)` holds.
    template <typename F>
    double share(const Box& box, F matches) const {
        long hits = 0, all = 0;
        for (int y = box.y; y < box.y + box.height && y < height; ++y) {
            for (int x = box.x; x < box.x + box.width && x < width; ++x) {
                uint32_t p = at(x, y);
                hits += matches(int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)) ? 1 : 0;
                ++all;
            }
        }
        return all ? double(hits) / double(all) : 0;
    }
    // The share of dark pixels, as drawn text leaves them on a light background.
    double ink(const Box& box) const;
    // The share of the box's pixels that are dark in one picture and not in the other: the same text drawn on
    // another background (a selected row) does not count.
    double ink_difference(const Screenshot& other, const Box& box) const;
    bool save_png(const std::string& path) const;
};

// A top-level window another process shows on the display.
struct ShownWindow {
    unsigned long id = 0;
    Box box;                      // on the screen
    std::string title;
    bool transient = false;       // a sheet or dialog over another window
};

// The display as a user meets it: the windows on it, what it shows, and real pointer and key input (XTest).
class ScreenDriver {
public:
    ScreenDriver();
    ~ScreenDriver();
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    bool available() const { return display_ != nullptr; }
    std::vector<ShownWindow> windows_of(pid_t pid);
    Screenshot grab();
    // The same picture through MIT-SHM, one copy out of the server's shared memory: quick enough to poll the
    // screen every few milliseconds. Fills `shot` in place (no allocation once sized); grab() where the server
    // has no MIT-SHM.
    void grab_fast(Screenshot& shot);

    void move(int x, int y);
    void click(int x, int y, unsigned button = 1);
    void double_click(int x, int y);
    // One button press or release where the pointer is, sent at once: a timed input.
    void button(unsigned number, bool down);
    // A key by its X keysym, with Control, Shift or Alt held (the masks below, GDK's values).
    void key(unsigned long keysym, unsigned modifiers = 0);
    // Types ASCII text as key presses, Shift where the keyboard needs it.
    void type(const std::string& text);
    // Gives the keyboard to a window, as a window manager does when the user clicks it.
    void focus(unsigned long window);
    // Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void ask_to_close(unsigned long window);
    static constexpr unsigned shift = 1, control = 4, alt = 8;

private:
    void* display_ = nullptr;
    struct Shared;
    Shared* shared_ = nullptr;  // the MIT-SHM image, made at the first grab_fast
};

}  // namespace vantor::test
