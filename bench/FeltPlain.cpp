// The plain program bench_felt measures beside the client, by the same means from outside: a GTK list view of
// the inbox's rows beside a WebKit view that loads a thread's page when a row is selected; Control-N opens a window
// with a text entry holding the caret over an editable page, and r one whose editable page holds the quoted thread
// with the caret in it. As a plain list only, it shows the rows and nothing else.
#include "FeltPlain.h"

#include "PlainListView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fstream>
#include <string>
#include <vector>

namespace bench::felt {

namespace {

std::vector<std::string> lines_of(const char* file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

GtkWidget* rows_view(const char* rows_file) {
    auto* strings = gtk_string_list_new(nullptr);
    // A row: sender, subject and snippet, tab-separated in the file, on three lines as the client shows them.
    for (auto& line : lines_of(rows_file)) {
        std::string text = line;
        for (auto& c : text) c = c == '\t' ? '\n' : c;
        gtk_string_list_append(strings, text.c_str());
    }
    auto* list = plain_row_list_view<92>(strings);
    g_object_unref(strings);
    auto* selection = GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(list)));
    gtk_single_selection_set_autoselect(selection, FALSE);
    gtk_single_selection_set_selected(selection, GTK_INVALID_LIST_POSITION);
    auto* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
    gtk_widget_set_size_request(scrolled, 380, -1);
    gtk_widget_set_vexpand(scrolled, TRUE);
    return scrolled;
}

GtkWidget* window_of(int width, int height, const char* title) {
    auto* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    return window;
}

struct Browser {
    std::vector<std::string> pages;
    std::string editor_new, editor_reply;
    WebKitWebView* reader = nullptr;
};

// An editor window: a To entry over an editable page; the caret goes to the entry, or into the page once loaded.
void open_editor(const std::string& page, bool caret_in_page) {
    auto* window = window_of(800, 640, caret_in_page ? "Re: plain" : "New plain");
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    auto* to = gtk_entry_new();
    auto* view = webkit_web_view_new();
    gtk_widget_set_vexpand(view, TRUE);
    gtk_box_append(GTK_BOX(box), to);
    gtk_box_append(GTK_BOX(box), view);
    gtk_window_set_child(GTK_WINDOW(window), box);
    if (caret_in_page) {
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* web, WebKitLoadEvent event, gpointer) {
                             if (event != WEBKIT_LOAD_FINISHED) return;
                             gtk_widget_grab_focus(GTK_WIDGET(web));
                             webkit_web_view_evaluate_javascript(web, "document.body.focus()", -1, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr);
                         }), nullptr);
    } else {
        gtk_window_set_focus(GTK_WINDOW(window), to);
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ("file://" + page).c_str());
    gtk_window_present(GTK_WINDOW(window));
}

gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* browser = static_cast<Browser*>(data);
    if (keyval == GDK_KEY_n && (state & GDK_CONTROL_MASK)) return open_editor(browser->editor_new, false), TRUE;
    if (keyval == GDK_KEY_r && !(state & GDK_CONTROL_MASK)) return open_editor(browser->editor_reply, true), TRUE;
    return FALSE;
}

}  // namespace

int plain_browser(const char* rows_file, const char* pages_file, const char* editor_new, const char* editor_reply,
                  int width, int height) {
    gtk_init();
    auto* browser = new Browser{lines_of(pages_file), editor_new, editor_reply};
    auto* window = window_of(width, height, "Plain");
    auto* pane = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    auto* rows = rows_view(rows_file);
    browser->reader = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_hexpand(GTK_WIDGET(browser->reader), TRUE);
    gtk_box_append(GTK_BOX(pane), rows);
    gtk_box_append(GTK_BOX(pane), GTK_WIDGET(browser->reader));
    gtk_window_set_child(GTK_WINDOW(window), pane);
    auto* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(rows));
    auto* model = gtk_list_view_get_model(GTK_LIST_VIEW(list));
    g_signal_connect(model, "selection-changed", G_CALLBACK(+[](GtkSelectionModel* selection, guint, guint, gpointer data) {
                         auto* browser = static_cast<Browser*>(data);
                         auto at = gtk_single_selection_get_selected(GTK_SINGLE_SELECTION(selection));
                         if (at == GTK_INVALID_LIST_POSITION || browser->pages.empty()) return;
                         auto& page = browser->pages[at % browser->pages.size()];
                         webkit_web_view_load_uri(browser->reader, ("file://" + page).c_str());
                     }), browser);
    // The first row's page shows from the start, as the client's reader shows its first thread.
    if (!browser->pages.empty()) webkit_web_view_load_uri(browser->reader, ("file://" + browser->pages.front()).c_str());
    auto* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), browser);
    gtk_widget_add_controller(window, keys);
    gtk_window_present(GTK_WINDOW(window));
    while (true) g_main_context_iteration(nullptr, TRUE);
}

int plain_list(const char* rows_file, int width, int height) {
    gtk_init();
    auto* window = window_of(width, height, "Plain list");
    gtk_window_set_child(GTK_WINDOW(window), rows_view(rows_file));
    gtk_window_present(GTK_WINDOW(window));
    while (true) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace bench::felt
