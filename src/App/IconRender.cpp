// Build tool: draws the application's SVG icon as a PNG of the given size (the sizes the desktop asks for).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s icon.svg out.png size\n", argv[0]);
        return 2;
    }
    int size = std::atoi(argv[3]);
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (picture && gdk_pixbuf_save(picture, argv[2], "png", &error, nullptr)) {
        g_object_unref(picture);
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "cannot draw");
    if (error) g_error_free(error);
    if (picture) g_object_unref(picture);
    return 1;
}
