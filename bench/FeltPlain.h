#pragma once
// The plain GTK4 + WebKitGTK program bench_felt runs beside the client (as its own process, by this binary).

namespace bench::felt {

// The rows file holds a row a line (sender, subject, snippet tab-separated); the pages file a page's path a line,
// loaded for the selected row (row i: page i modulo their number); the editors are the pages Control-N and r open.
int plain_browser(const char* rows_file, const char* pages_file, const char* editor_new,
                               const char* editor_reply, int width, int height);
// The rows alone in a window of that size.
int plain_list(const char* rows_file, int width, int height);

}  // namespace bench::felt
