/*
 * Prints the page of a view through WebKit's print operation, either after GTK's print dialog or
 * straight to a PDF file. Both ways end in print_with, which starts the operation with a
 * heap-allocated job that frees itself when the operation finishes. The dialog has a job of its
 * own, which lives from showing the dialog to its answer and hands the completion on to the print.
 */
#include "PagePrint.h"

#include <gtk/gtkunixprint.h>


namespace vantor {

namespace {

// Owns one reference each to the operation and the view, so both last until printing ends even if
// the caller drops the view.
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

// WebKit emits "finished" after "failed" as well, so the error is only kept here and
// print_finished reports it. Calling the completion here would report twice.
void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PrintJob*>(data)->error = error ? error->message : "print failed";
}

// Takes the job back, so it is deleted after the completion has run.
void print_finished(WebKitPrintOperation*, gpointer data) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    if (job->completion) job->completion(job->error);
}

// The caller owns the returned setup and must release it.
GtkPageSetup* page_setup_with_margins() {
    auto* setup = gtk_page_setup_new();
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin})
        set(setup, 20.0, GTK_UNIT_POINTS);
    return setup;
}

// Prints the view's page with the settings and paper, without a dialog.
void print_with(WebKitWebView* view, std::function<void(std::optional<std::string>)> completion,
                GtkPrintSettings* settings, GtkPageSetup* setup) {
    auto* job = new PrintJob{webkit_print_operation_new(view), WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(completion),
                             std::nullopt};
    webkit_print_operation_set_page_setup(job->operation, setup);
    webkit_print_operation_set_print_settings(job->operation, settings);
    // Connected before printing starts, so that no end of the operation is missed and the job is
    // freed.
    g_signal_connect(job->operation, "failed", G_CALLBACK(print_failed), job);
    g_signal_connect(job->operation, "finished", G_CALLBACK(print_finished), job);
    webkit_print_operation_print(job->operation);
}

// The print dialog while it is open: the view it prints, held until the dialog answers.
struct DialogJob {
    WebKitWebView* view;
    std::function<void(std::optional<std::string>)> completion;
    ~DialogJob() { g_object_unref(view); }
};

// Frees the dialog's job on any answer. The handler is disconnected at once because the job it
// points to ends with this call.
void dialog_answered(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* setup = nullptr;
    if (response == GTK_RESPONSE_OK && gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
        // The settings come as a reference of our own, but the page setup belongs to the dialog.
        // It is copied because the dialog is destroyed before printing starts.
        settings = gtk_print_unix_dialog_get_settings(unix_dialog);
        setup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(unix_dialog));
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
    // Closed without printing: nothing to print, and no error.
    if (!settings) return job->completion(std::nullopt);
    // print_with takes its own reference to the view, so the dialog's job may release its one on
    // return.
    print_with(job->view, std::move(job->completion), settings, setup);
    g_object_unref(settings);
    g_object_unref(setup);
}

}  // namespace

void print_page_with_dialog(PageView& page, GtkWindow* parent,
                            std::function<void(std::optional<std::string> error)> completion) {
    // Our own dialog rather than WebKit's, so the page setup and settings chosen are ours to read before the
    // print starts.
    auto* dialog = GTK_PRINT_UNIX_DIALOG(gtk_print_unix_dialog_new(nullptr, parent));
    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_scale(settings, 100.0);
    g_autoptr(GtkPageSetup) setup = page_setup_with_margins();
    gtk_print_unix_dialog_set_settings(dialog, settings);
    gtk_print_unix_dialog_set_page_setup(dialog, setup);
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    // Names the options the dialog may offer beyond what the printer itself provides.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                     GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                     GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                     GTK_PRINT_CAPABILITY_SCALE));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // From here the job belongs to the dialog's response, which deletes it.
    auto* job = new DialogJob{WEBKIT_WEB_VIEW(g_object_ref(page.web_view())), std::move(completion)};
    g_signal_connect(dialog, "response", G_CALLBACK(dialog_answered), job);
    gtk_window_present(GTK_WINDOW(dialog));
}

void print_page_to_pdf(PageView& page, const std::filesystem::path& pdf,
                       std::function<void(std::optional<std::string> error)> completion) {
    g_autoptr(GError) error = nullptr;
    // GLib makes file URIs from absolute paths only, so a relative path is resolved against the
    // working directory first.
    g_autofree char* uri = g_filename_to_uri(std::filesystem::absolute(pdf).c_str(), nullptr, &error);
    // This failure reaches the completion before the function returns; print results come later
    // through the signals.
    if (!uri) return completion(std::string(error->message));

    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_autoptr(GtkPageSetup) setup = page_setup_with_margins();
    print_with(page.web_view(), std::move(completion), settings, setup);
}

}  // namespace vantor
