// X11 headers define macros that clash with C++ libraries: they stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

#include "RenderCapture.h"

namespace vantor::test {

Pixels screen_pixels(GtkWidget* widget) {
    Pixels pixels;
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return pixels;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    double wx = 0, wy = 0, nx = 0, ny = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), 0, 0, &wx, &wy);
    gtk_native_get_surface_transform(native, &nx, &ny);
    int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return pixels;
    GdkDisplay* gdk_display = gdk_surface_get_display(surface);
    XSync(display, False);
    // A region off the screen is an X error, not a crash: it reads as no pixels.
    gdk_x11_display_error_trap_push(gdk_display);
    XImage* image = XGetImage(display, gdk_x11_surface_get_xid(surface), int(nx + wx), int(ny + wy), unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (!image) return pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.data.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.data[size_t(y) * size_t(width) + size_t(x)] = 0xff000000u | (XGetPixel(image, x, y) & 0xffffffu);
    }
    XDestroyImage(image);
    return pixels;
}

}  // namespace vantor::test
