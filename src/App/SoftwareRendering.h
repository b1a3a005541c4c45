#pragma once

namespace vantor {

// Where GL is drawn by the CPU (llvmpipe and the other software rasterisers: a virtual machine or a display without
// a GPU), GTK's cairo renderer paints a frame of the main window in a fraction of the time of its GL renderer, and
// the main thread, which waits for each frame, serves the reader's pages and the keys sooner. Asks GTK for that
// renderer there, unless GSK_RENDERER already names one. Runs before the first window is made.
void prefer_cairo_renderer_on_software_gl();

}  // namespace vantor
