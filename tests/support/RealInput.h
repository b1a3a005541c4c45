#pragma once
#include <gtk/gtk.h>

namespace vantor::test {

// Real pointer and key input through the X server (XTest), aimed at points of a shown widget.
class RealInput {
public:
    explicit RealInput(GtkWidget* widget);
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool available() const { return display_ != nullptr; }
    void move(double x, double y);  // in the widget's coordinates
    void button(unsigned number, bool down);
    // Presses and releases the key of an X keysym (XK_... values equal GDK_KEY_... values).
    void key(unsigned long keysym);
    // The same with the modifiers of a GdkModifierType mask (Shift, Control, Alt) held down around it.
    void key(unsigned long keysym, unsigned modifiers);
    // Gives the keyboard to the widget's window, as a window manager does when a window is clicked (without one,
    // a closed window leaves the keyboard to no window).
    void focus_window();

private:
    unsigned long window_ = 0;  // the widget's X window
    void* display_ = nullptr;
    int origin_x_ = 0, origin_y_ = 0;  // the widget's top-left corner on the screen
};

// Presses and releases a key on an X display (a Display*) through XTest, with the modifiers of a GdkModifierType
// mask (Shift, Control, Alt) held down around it.
void fake_key(void* x_display, unsigned long keysym, unsigned modifiers);

}  // namespace vantor::test
