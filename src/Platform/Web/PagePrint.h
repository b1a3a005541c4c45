#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "PageView.h"

namespace vantor {

// WebKit lays a printed page out across the printable width of the paper and margins, shrinking a wider page
// to fit, and a print scale of 100 percent keeps it so: a larger scale would cut the page's right edge, a
// smaller one leave part of the paper empty.

// Prints the page a view shows to a PDF file through WebKit's print operation (no dialog), on the default
// paper with margins of 20 points. The completion hears nothing on success, otherwise the error; the operation
// holds itself and the view's web view until it ends.
void print_page_to_pdf(PageView& page, const std::filesystem::path& pdf,
                       std::function<void(std::optional<std::string> error)> completion);

// Shows GTK's print dialog for the page over the parent window (the user prints or saves a PDF there), with
// margins of 20 points to start from; the page prints on the paper and with the margins chosen there, at the
// scale chosen there (100 percent unless changed). The completion hears nothing once the page printed or the
// dialog was cancelled, otherwise the error.
void print_page_with_dialog(PageView& page, GtkWindow* parent,
                            std::function<void(std::optional<std::string> error)> completion);

}  // namespace vantor
