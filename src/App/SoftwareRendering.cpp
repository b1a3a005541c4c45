#include "SoftwareRendering.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {

constexpr const char* web_compositing_off = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* gdk_debug = "GDK_DEBUG";

// Whether the CPU drawing was chosen before GTK started, with no GPU device to ask.
bool chosen_without_gpu = false;

// GDK's debug flags with GL turned off.
std::string with_gl_disabled(const char* flags) {
    return flags && *flags ? std::string(flags) + ",gl-disable" : "gl-disable";
}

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
    if (debug && std::string_view(debug).find("gl-disable") != std::string_view::npos) return;
    set_for_web_processes(gdk_debug, with_gl_disabled(debug));
}

}  // namespace

void prefer_cpu_drawing_without_gpu() {
    if (std::getenv("GSK_RENDERER") || std::getenv(web_compositing_off) || has_gpu_device()) return;
    setenv("GSK_RENDERER", "cairo", 0);
    setenv(web_compositing_off, "1", 0);
    // GTK reads it as it starts, and so do the web processes (see below).
    set_for_web_processes(gdk_debug, with_gl_disabled(std::getenv(gdk_debug)));
    chosen_without_gpu = true;
}

void prefer_cpu_drawing_on_software_gl() {
    if (!chosen_without_gpu) {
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
