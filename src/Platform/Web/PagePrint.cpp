#include "PagePrint.h"

#include <algorithm>

namespace vantor {

namespace {

struct PrintJob {
    WebKitPrintOperation* operation;
    WebKitWebView* view;
    std::function<void(std::optional<std::string>)> completion;
    std::optional<std::string> error;
    ~PrintJob() {
        g_signal_handlers_disconnect_by_data(operation, this);
        g_object_unref(operation);
        g_object_unref(view);
    }
};

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PrintJob*>(data)->error = error ? error->message : "print failed";
}

void print_finished(WebKitPrintOperation*, gpointer data) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    if (job->completion) job->completion(job->error);
}

GtkPageSetup* page_setup_with_margins() {
    auto* setup = gtk_page_setup_new();
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin})
        set(setup, 20.0, GTK_UNIT_POINTS);
    return setup;
}

// The scale (in percent) at which layout_width CSS pixels of the page fill the printable width of the setup's
// paper; WebKit prints a CSS pixel as three quarters of a point.
double fill_width_scale(GtkPageSetup* setup, double layout_width) {
    double printable = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
    return std::clamp(printable / (layout_width * 0.75) * 100.0, 10.0, 400.0);
}

PrintJob* start_job(PageView& page, std::function<void(std::optional<std::string>)> completion,
                    GtkPrintSettings* settings, double layout_width) {
    auto* job = new PrintJob{webkit_print_operation_new(page.web_view()), WEBKIT_WEB_VIEW(g_object_ref(page.web_view())),
                             std::move(completion), std::nullopt};
    g_autoptr(GtkPageSetup) setup = page_setup_with_margins();
    webkit_print_operation_set_page_setup(job->operation, setup);
    if (layout_width > 0) gtk_print_settings_set_scale(settings, fill_width_scale(setup, layout_width));
    webkit_print_operation_set_print_settings(job->operation, settings);
    g_signal_connect(job->operation, "failed", G_CALLBACK(print_failed), job);
    g_signal_connect(job->operation, "finished", G_CALLBACK(print_finished), job);
    return job;
}

}  // namespace

void print_page_with_dialog(PageView& page, GtkWindow* parent,
                            std::function<void(std::optional<std::string> error)> completion, double layout_width) {
    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    auto* job = start_job(page, std::move(completion), settings, layout_width);
    // A cancelled dialog prints nothing and never reports "finished".
    if (webkit_print_operation_run_dialog(job->operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
        print_finished(job->operation, job);
}

void print_page_to_pdf(PageView& page, const std::filesystem::path& pdf,
                       std::function<void(std::optional<std::string> error)> completion, double layout_width) {
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(std::filesystem::absolute(pdf).c_str(), nullptr, &error);
    if (!uri) return completion(std::string(error->message));

    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    auto* job = start_job(page, std::move(completion), settings, layout_width);
    webkit_print_operation_print(job->operation);
}

}  // namespace vantor
