#include "SoftwareRendering.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace vantor {

namespace {

// The GL renderer's name, as the display's GL answers it; empty without GL.
std::string gl_renderer_name() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    std::string name;
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    if (context) g_object_unref(context);
    return name;
}

}  // namespace

void prefer_cairo_renderer_on_software_gl() {
    if (std::getenv("GSK_RENDERER") || !gtk_init_check()) return;
    auto name = gl_renderer_name();
    bool software = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                    name.find("Software Rasterizer") != name.npos || name.find("SWR") != name.npos;
    // Read when GTK makes its first renderer, which is after this.
    if (software) setenv("GSK_RENDERER", "cairo", 0);
}

}  // namespace vantor
