#pragma once

namespace vantor {

// Where GL is drawn by the CPU (llvmpipe and the other software rasterisers: a virtual machine or a display without
// a GPU), GTK's cairo renderer paints a frame of the main window in a fraction of the time of its GL renderer, and
// the main thread, which waits for each frame, serves the reader's pages and the keys sooner; WebKit likewise paints
// a new page sooner without its GL compositor. Asks GTK for that renderer and WebKit for no compositing there,
// unless their variables already say otherwise. Runs before the first window and the first web view are made.
void prefer_cpu_drawing_on_software_gl();

}  // namespace vantor
