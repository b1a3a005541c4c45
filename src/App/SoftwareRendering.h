#pragma once

namespace vantor {

// Where GL is drawn by the CPU (llvmpipe and the other software rasterisers: a virtual machine or a display without
// a GPU), GTK's cairo renderer paints a frame of the main window in a fraction of the time of its GL renderer, and
// the main thread, which waits for each frame, serves the reader's pages and the keys sooner; WebKit likewise paints
// a new page sooner without its GL compositor. Asks GTK for that renderer and WebKit for no compositing there,
// unless their variables already say otherwise. Where WebKit does not composite, its web processes are told to
// leave GL alone too (GDK's flags); the programs the client opens get the flags as they were. Runs before the first
// window and the first web view are made.
void prefer_cpu_drawing_on_software_gl();

// Before GTK starts: on a machine with no GPU device at all, GL could only be drawn by the CPU, so the drawing above
// is chosen without asking GL, and GTK is told not to load GL (its driver and shader compiler were most of GTK's
// start there). Unless GTK's renderer or WebKit's compositing was chosen by the user. The change GTK reads at its
// start stays for the web processes; the programs the client opens get GDK's flags as they were.
void prefer_cpu_drawing_without_gpu();

}  // namespace vantor
