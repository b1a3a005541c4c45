#include "SoftwareRendering.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {

constexpr const char* web_compositing_off = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* gdk_debug = "GDK_DEBUG";

// GDK_DEBUG as it was before GL was turned off for GTK's start (nullopt: not changed; an empty value: unset).
std::optional<std::string> gdk_debug_before;

// A GPU the GL drivers could use: a DRM device (every Mesa hardware driver, NVIDIA's with modesetting) or
// NVIDIA's own control device.
bool has_gpu_device() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return std::filesystem::exists("/dev/nvidiactl", error);
}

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

// Without compositing a web process paints with the CPU and never draws with GL, yet the GTK it starts sets GL up
// on the display: the software rasteriser's GLX screen and its configuration, about 4 MiB in every web process.
// The web processes are told to leave it; the programs the client opens are not.
void keep_gl_out_of_web_processes() {
    const char* compositing = std::getenv(web_compositing_off);
    if (!compositing || std::string_view(compositing) == "0") return;
    const char* debug = std::getenv(gdk_debug);
    std::string flags = debug ? debug : "";
    if (flags.find("gl-disable") != flags.npos) return;
    set_for_web_processes(gdk_debug, flags.empty() ? "gl-disable" : flags + ",gl-disable");
}

}  // namespace

void prefer_cpu_drawing_without_gpu() {
    if (std::getenv("GSK_RENDERER") || std::getenv(web_compositing_off) || has_gpu_device()) return;
    setenv("GSK_RENDERER", "cairo", 0);
    setenv(web_compositing_off, "1", 0);
    const char* debug = std::getenv(gdk_debug);
    gdk_debug_before = debug ? debug : "";
    setenv(gdk_debug, debug && *debug ? (std::string(debug) + ",gl-disable").c_str() : "gl-disable", 1);
}

void prefer_cpu_drawing_on_software_gl() {
    // GTK read its debug flags as it started.
    bool without_gpu = gdk_debug_before.has_value();
    if (gdk_debug_before) {
        if (gdk_debug_before->empty()) {
            unsetenv(gdk_debug);
        } else {
            setenv(gdk_debug, gdk_debug_before->c_str(), 1);
        }
        gdk_debug_before.reset();
    }
    if (!without_gpu) {
        bool gtk_chosen = std::getenv("GSK_RENDERER"), web_chosen = std::getenv(web_compositing_off);
        if ((gtk_chosen && web_chosen) || !gtk_init_check()) return;
        auto name = gl_renderer_name();
        bool software = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                        name.find("Software Rasterizer") != name.npos || name.find("SWR") != name.npos;
        if (!software) return;
        // Read when GTK makes its first renderer, which is after this.
        setenv("GSK_RENDERER", "cairo", 0);
        // WebKit's compositor draws each new page through a GL context of its own, whose shaders a software
        // rasteriser first compiles: a new composer's page showed 200 to 500 ms late. Without it the web process
        // paints its pages with the CPU at once. Read when the first web view is made.
        setenv(web_compositing_off, "1", 0);
    }
    keep_gl_out_of_web_processes();
}

}  // namespace vantor
