#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "PageView.h"

namespace vantor {

// Prints the page a view shows to a PDF file through WebKit's print operation (no dialog), with margins of
// 20 points. The completion hears nothing on success, otherwise the error; the operation holds itself and
// the view's web view until it ends.
// With a layout width (CSS pixels), the print is scaled so that this width of the page fills the paper's
// printable width.
void print_page_to_pdf(PageView& page, const std::filesystem::path& pdf,
                       std::function<void(std::optional<std::string> error)> completion, double layout_width = 0);

// Shows GTK's print dialog for the page over the parent window (the user prints or saves a PDF there), with
// margins of 20 points. The completion hears nothing once the page printed or the dialog was cancelled,
// otherwise the error.
void print_page_with_dialog(PageView& page, GtkWindow* parent,
                            std::function<void(std::optional<std::string> error)> completion, double layout_width = 0);

}  // namespace vantor
