/*
 * Shows pages of the custom scheme in a restricted WebKit view, and carries scripts, messages and
 * load results between a page and its owner. Construction sets up the view and starts compiling
 * the load rules; a page asked for earlier waits in pending_ until they are in place. WebKit's
 * signals and replies enter through PageViewCallbacks. Replies to asynchronous calls carry a weak
 * token of alive_, so they are dropped once the view is gone. The views share one web context, and
 * its scheme handler finds the folder to serve from through a pointer kept on the asking web view.
 */
#include "PageView.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "EditingCaret.h"
#include "JsCall.h"
#include "LoadRules.h"
#include "PagePath.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

namespace {

// Under this key a web view carries the pointer to its PageView. The constructor sets it,
// serve_page reads it and the destructor clears it.
constexpr const char* view_key = "vantor-page-view";
// The script below spells this name out in its postMessage call, so the two must change together.
constexpr const char* caret_channel = "vantor_caret";
// Tells whether the focused element takes typing whenever the focus moves, looking into open shadow roots
// (the messages' boxes); it runs in our world, so the page's own content cannot fake or silence it.
constexpr const char* caret_script = R"JS((() => {
  const typing = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', 'date', 'datetime-local',
                          'month', 'time', 'week', '']);
  const focused = () => {
    let element = document.activeElement;
    while (element && element.shadowRoot && element.shadowRoot.activeElement) element = element.shadowRoot.activeElement;
    return element;
  };
  const editable = (e) => !!e && (e.isContentEditable || e.tagName === 'TEXTAREA' || e.tagName === 'SELECT' ||
                                  (e.tagName === 'INPUT' && typing.has((e.getAttribute('type') || '').toLowerCase())));
  let told = null;
  const tell = () => {
    const now = document.designMode === 'on' || editable(focused());
    if (now === told) return;
    told = now;
    window.webkit.messageHandlers.vantor_caret.postMessage(now);
  };
  document.addEventListener('focusin', tell, true);
  document.addEventListener('focusout', () => { tell(); setTimeout(tell, 0); }, true);
  tell();
})();)JS";
// 64 MiB, or 67,108,864 bytes. serve_page reads a file into memory whole, on behalf of a page, so
// its size is bounded.
constexpr std::uintmax_t max_page_file = 64u << 20;

void finish_with_error(WebKitURISchemeRequest* request, const std::string& reason) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

// Serves a request of the page scheme from the folder of the view that asked, never from anywhere else.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    // Null also once the PageView has been destroyed while WebKit still holds the web view.
    auto* page = view ? static_cast<PageView*>(g_object_get_data(G_OBJECT(view), view_key)) : nullptr;
    if (!page) return finish_with_error(request, "no page view");
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string assets_origin = std::string(page_scheme_origin) + std::string(page_assets_prefix);
    const auto& assets = page->assets_folder();
    // A request under the assets prefix has that prefix cut out and is then resolved against the
    // assets folder by the same checks as a page. Without an assets folder the prefix means
    // nothing special and the URI is looked up in the page folder.
    auto file = assets && uri.starts_with(assets_origin)
                    ? resolve_page_path(*assets, std::string(page_scheme_origin) + uri.substr(assets_origin.size()))
                    : resolve_page_path(page->settings().folder, uri);
    if (!file) {
        log_warn("page request refused: " + file.error() + " (" + webkit_uri_scheme_request_get_path(request) + ")");
        return finish_with_error(request, file.error());
    }
    std::error_code error;
    // On failure file_size returns its largest value, so a file that has just vanished is refused
    // here as well.
    if (std::filesystem::file_size(*file, error) > max_page_file || error)
        return finish_with_error(request, "page file too large");
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed without being at its end.
    if (!in.good() && !in.eof()) return finish_with_error(request, "page file unreadable");

    auto mime = page_mime_type(*file);
    g_autoptr(GBytes) data = g_bytes_new(bytes.data(), bytes.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With nosniff a style sheet applies only when its type comes in the headers too.
    soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
    // Built for each request from the view's present setting, so a page loaded after the setting
    // changed gets the new policy.
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page_security_policy(page->settings().allow_remote_images).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// The views alive now, oldest first (main thread only).
std::vector<PageView*>& live_page_views() {
    static std::vector<PageView*> views;
    return views;
}

// The web context every view of ours is made in, for the life of the process, with the page scheme registered.
WebKitWebContext* page_context() {
    static WebKitWebContext* context = [] {
        g_autoptr(WebKitMemoryPressureSettings) memory = webkit_memory_pressure_settings_new();
        // The web process reads its whole memory map to measure itself every 30 s by default, whether anything
        // runs or not: most of the client's CPU while it waits. A page of ours grows when it is loaded, not while
        // it is shown. The limits and WebKit's watch of the system's memory stay as they were.
        webkit_memory_pressure_settings_set_poll_interval(memory, 120);
        auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
        std::string scheme(page_scheme);
        // The handler is registered once for the shared context and gets no data of its own, which
        // is why serve_page has to look up the view that asked.
        webkit_web_context_register_uri_scheme(made, scheme.c_str(), serve_page, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(made),
                                                              scheme.c_str());
        return made;
    }();
    return context;
}

// WebKit leaves what it shares with its web processes (the accessibility bus address) readable by all in the
// user's cache folder; our cache folders stay private. True once the folder was there to be made private.
bool keep_webkit_cache_private() {
    std::error_code error;
    auto folder = std::filesystem::path(g_get_user_cache_dir()) / "webkitgtk";
    if (!std::filesystem::is_directory(folder, error)) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Changing permissions follows a link to its target, which may lie outside the cache
        // folder.
        if (it->is_symlink()) continue;
        // Folders keep all the owner's rights, so the walk can still enter them; files become
        // readable by the owner alone.
        auto mode = it->is_directory() ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read;
        std::filesystem::permissions(it->path(), mode, std::filesystem::perm_options::replace, error);
    }
    return true;
}

// The caller owns the returned settings. Each view gets a fresh object, so a change to one does
// not reach the others.
WebKitSettings* locked_settings() {
    auto* settings = webkit_settings_new();
    // Script runs only in our own world: markup scripts, event handler attributes and javascript: URLs of
    // the page are dropped.
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // The page cache, databases and local storage are all off, so a page finds nothing there from
    // an earlier load.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_print_backgrounds(settings, TRUE);
    return settings;
}

}  // namespace

// The C entry points WebKit calls. For the view's signals self is the PageView, whose destructor
// disconnects them, so the pointer is valid whenever one runs. Replies to asynchronous calls can
// come after the view is gone and bring a box with a token to check first.
struct PageViewCallbacks {
    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer self) {
        return static_cast<PageView*>(self)->decide(decision, type);
    }
    // Returning no widget means a page cannot open a window of its own.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* page = static_cast<PageView*>(self);
        page->first_load_seen();
        // A new page has no caret of its own until it tells.
        if (event == WEBKIT_LOAD_STARTED) page->set_caret_in_editable(false);
        if (event == WEBKIT_LOAD_FINISHED) {
            // process_terminated reads this flag to tell a page that had loaded from one that ends
            // its process while loading.
            page->loaded_since_process_end_ = true;
            page->report_load(std::nullopt);
        }
    }
    // Returning TRUE keeps WebKit's own error page from being shown; the owner hears of the
    // failure through the load handler.
    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
        auto* page = static_cast<PageView*>(self);
        page->first_load_seen();
        // A load replaced by the next one, or a navigation we refused, is no failure of the page shown.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
        // A policy interruption counts as a failure only when it hit the page we asked for; for
        // another address it is our own refusal in decide.
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
            page->uri_ != (uri ? uri : ""))
            return TRUE;
        page->report_load(std::string(error ? error->message : "load failed"));
        return TRUE;
    }
    static void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        auto* page = static_cast<PageView*>(self);
        page->set_caret_in_editable(false);
        // Ended by our own call, the view's owner already knows.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        log_error(std::string("web process of ") + page->uri_ + " ended: " +
                  (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed"));
        // True tells the owner that the trouble repeats: either no load finished since the last
        // ending, or more than three endings followed finished loads. After a finished load with
        // process_endings_ at 2 the count becomes 3 and the result is false; at 3 it becomes 4 and
        // the result is true. An ending without a finished load short-circuits and is not counted.
        bool again = !std::exchange(page->loaded_since_process_end_, false) || ++page->process_endings_ > 3;
        if (page->process_end_handler_) page->process_end_handler_(again);
    }
    static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer self) {
        // An owner with a menu handler gets WebKit's menu unfiltered and decides about its items
        // alone. FALSE lets WebKit show the menu in both cases.
        if (auto& own = static_cast<PageView*>(self)->menu_handler_) {
            own(menu);
            return FALSE;
        }
        static constexpr WebKitContextMenuAction removed[] = {
            WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
            WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
            WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
            WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
            WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
            WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
            WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
            WEBKIT_CONTEXT_MENU_ACTION_STOP,
            WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        };
        auto* items = webkit_context_menu_get_items(menu);
        // Items are collected first and removed afterwards, because removing one during the walk
        // would change the list being walked.
        std::vector<WebKitContextMenuItem*> drop;
        for (auto* at = items; at; at = at->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
            auto action = webkit_context_menu_item_get_stock_action(item);
            for (auto r : removed)
                if (action == r) drop.push_back(item);
        }
        for (auto* item : drop) webkit_context_menu_remove(menu, item);
        return FALSE;
    }
    static void message(WebKitUserContentManager*, JSCValue* value, gpointer channel) {
        auto* c = static_cast<PageView::Channel*>(channel);
        c->owner->received(*c, value);
    }
    static void rules_saved(GObject* store, GAsyncResult* result, gpointer data) {
        // The box is owned from here on, so it is freed on each path, including the one where the
        // view is gone.
        std::unique_ptr<PageView::RulesBox> box(static_cast<PageView::RulesBox*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(WebKitUserContentFilter) filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        // box->page is a plain pointer and may be used only after this check.
        if (box->alive.expired()) return;
        box->page->rules_compiled(box->generation, filter, error);
    }
    static void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        answer_json(data, value, error);
    }
    static void called_async(GObject* view, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        answer_json(data, value, error);
    }
    // The common end of evaluate and call_async. Undefined and null both become JSON null, which
    // counts as success. Other results go through text and read_bounded_json with its default
    // limits, so an oversized or too deeply nested result is an error rather than a value.
    static void answer_json(gpointer data, JSCValue* value, const GError* error) {
        std::unique_ptr<PageView::EvaluateBox> box(static_cast<PageView::EvaluateBox*>(data));
        if (box->alive.expired()) return;
        auto* done = &box->done;
        if (!value) return (*done)(std::unexpected(std::string(error ? error->message : "script failed")));
        if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return (*done)(nlohmann::json(nullptr));
        g_autofree char* text = jsc_value_to_json(value, 0);
        auto json = text ? read_bounded_json(text) : std::nullopt;
        if (!json) return (*done)(std::unexpected(std::string("script result not readable")));
        (*done)(std::move(*json));
    }
    // Takes a string result directly rather than through JSON, so the caller's own max_bytes
    // applies instead of the limits of read_bounded_json.
    static void evaluated_text(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PageView::TextBox> box(static_cast<PageView::TextBox*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (box->alive.expired()) return;
        using Failure = PageView::TextFailure;
        if (!value) {
            log_error(std::string("evaluate_text ") + (error ? error->message : "script failed"));
            return box->done(std::unexpected(Failure::script_failed));
        }
        if (!jsc_value_is_string(value)) return box->done(std::unexpected(Failure::not_text));
        g_autofree char* text = jsc_value_to_string(value);
        // Counts bytes of UTF-8, not characters: "é" counts as 2. A text of exactly max_bytes is
        // accepted.
        std::size_t size = text ? std::strlen(text) : 0;
        if (size > box->max_bytes) return box->done(std::unexpected(Failure::too_large));
        box->done(std::string(text ? text : "", size));
    }
};

PageView::PageView(PageViewSettings settings) : settings_(std::move(settings)) {
    cancellable_ = g_cancellable_new();
    content_ = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) web_settings = locked_settings();
    // Every page of ours shares one web process: the reader, the composers and the editor made ahead of need
    // all show the same kind of content under the same limits, and a web process of their own each would
    // cost about as much memory again as the rest of the client.
    auto& live = live_page_views();
    // A related view shares the web process and the context of the view it names, so only the
    // first view alive has to name the context itself.
    auto* related = live.empty() ? nullptr : live.front()->view_;
    view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", web_settings, "user-content-manager",
                                                   content_, "related-view", related, "accessible-role",
                                                   GTK_ACCESSIBLE_ROLE_DOCUMENT, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", page_context(), "settings",
                                                   web_settings, "user-content-manager", content_, "accessible-role",
                                                   GTK_ACCESSIBLE_ROLE_DOCUMENT, nullptr));
    // A new widget's reference is floating; sinking it makes it ours, and the destructor releases
    // it.
    g_object_ref_sink(view_);
    live.push_back(this);
    // Must be set before anything loads, or serve_page would refuse the view's own requests.
    g_object_set_data(G_OBJECT(view_), view_key, this);

    auto channels = settings_.channels;
    channels.push_back(caret_channel);
    for (const auto& name : channels) {
        // The signal below keeps a pointer to the Channel. Each one has its own allocation, so it
        // stays in place while channels_ grows.
        channels_.push_back(std::make_unique<Channel>(Channel{this, name}));
        webkit_user_content_manager_register_script_message_handler(content_, name.c_str(), settings_.world.c_str());
        auto signal = "script-message-received::" + name;
        g_signal_connect(content_, signal.c_str(), G_CALLBACK(PageViewCallbacks::message), channels_.back().get());
    }
    // Added for every view in the same script world as the channels, since a message handler is
    // visible only in the world it was registered for.
    g_autoptr(WebKitUserScript) caret = webkit_user_script_new_for_world(
        caret_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        settings_.world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, caret);
    if (!settings_.page_script.empty()) {
        g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
            settings_.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            settings_.world.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
    }

    // The view's handlers all carry this as their data, which lets the destructor disconnect them
    // in one call.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(PageViewCallbacks::decide), this);
    g_signal_connect(view_, "create", G_CALLBACK(PageViewCallbacks::create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(PageViewCallbacks::load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(PageViewCallbacks::load_failed), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(PageViewCallbacks::context_menu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(PageViewCallbacks::process_terminated), this);
    widget_ = Glib::wrap(GTK_WIDGET(view_));
    // Comes last: until the rules are compiled, load only remembers the page asked for.
    compile_rules();
}

// Takes the view apart in an order that lets nothing call back into it. The PageView leaves the
// live list first, so no later view picks it as related. The token goes before the cancelling, so
// replies that still arrive only free their boxes. Signals are disconnected before loading is
// stopped, because stopping can itself report a failed load.
PageView::~PageView() {
    std::erase(live_page_views(), this);
    alive_.reset();
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& channel : channels_) {
        g_signal_handlers_disconnect_by_data(content_, channel.get());
        webkit_user_content_manager_unregister_script_message_handler(content_, channel->name.c_str(),
                                                                      settings_.world.c_str());
    }
    g_object_set_data(G_OBJECT(view_), view_key, nullptr);
    webkit_web_view_stop_loading(view_);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(cancellable_);
}

// Starts over with no rules in force: the old filters are removed, and load waits until
// rules_compiled has put the new one in place. Called at construction and whenever remote images
// are switched.
void PageView::compile_rules() {
    rules_ready_ = false;
    rules_failed_ = false;
    webkit_user_content_manager_remove_all_filters(content_);
    std::error_code error;
    std::filesystem::create_directories(settings_.rules_folder, error);
    g_autoptr(WebKitUserContentFilterStore) store =
        webkit_user_content_filter_store_new(settings_.rules_folder.c_str());
    auto rules = page_load_rules(settings_.allow_remote_images);
    g_autoptr(GBytes) source = g_bytes_new(rules.data(), rules.size());
    // Each variant is stored under its own name, so saving one does not overwrite the other.
    auto id = settings_.allow_remote_images ? "vantor-remote-images" : "vantor-no-remote";
    webkit_user_content_filter_store_save(store, id, source, cancellable_, PageViewCallbacks::rules_saved,
                                          new RulesBox{alive_, this, ++rules_generation_});
}

void PageView::rules_compiled(unsigned generation, WebKitUserContentFilter* filter, const GError* error) {
    // Only the newest compilation counts. If images are switched on and off again quickly,
    // generations 2 and 3 are both under way; the reply for 2 is ignored, whichever comes first.
    if (generation != rules_generation_) return;
    if (!filter) {
        // Without the rules nothing loads: a page that could reach the network is never shown.
        rules_failed_ = true;
        log_error(std::string("page load rules refused: ") + (error ? error->message : "unknown"));
        // A page that was waiting is reported as failed, or its owner would wait for a load that
        // never starts.
        if (pending_) {
            pending_.reset();
            report_load(std::string("page load rules not available"));
        }
        return;
    }
    webkit_user_content_manager_add_filter(content_, filter);
    rules_ready_ = true;
    if (pending_) {
        // Taken out of pending_ before it starts, so the same page is not started a second time by
        // a later compilation.
        auto page = std::move(*pending_);
        pending_.reset();
        start_load(page);
    }
}

void PageView::set_allow_remote_images(bool allow) {
    // Without a change nothing is compiled again. A change does not reload the page on show.
    if (allow == settings_.allow_remote_images) return;
    settings_.allow_remote_images = allow;
    compile_rules();
}

// Takes a plain, unescaped path and refuses the same segments as resolve_page_path: empty, "." and
// "..". So "", "a/" and "a//b" are refused. A refusal reaches the load handler before this
// returns.
void PageView::load(std::string_view relative_page) {
    for (std::size_t start = 0; start <= relative_page.size();) {
        auto end = std::min(relative_page.find('/', start), relative_page.size());
        auto segment = relative_page.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return report_load(std::string("page path refused: ") + std::string(relative_page));
        start = end + 1;
    }
    if (rules_failed_) return report_load(std::string("page load rules not available"));
    if (!rules_ready_) {
        // Holds one page only: a second call while the rules compile replaces the first.
        pending_ = std::string(relative_page);
        return;
    }
    start_load(std::string(relative_page));
}

void PageView::start_load(const std::string& relative_page) {
    // Must be set before the load, because decide lets through only a navigation to exactly this
    // address.
    uri_ = page_uri(relative_page);
    webkit_web_view_load_uri(view_, uri_.c_str());
}

void PageView::show_text(const std::string& text) {
    // HTML loaded without a base address navigates to about:blank, so decide accepts it only with
    // this value.
    uri_ = "about:blank";
    // Escaping keeps the text from becoming markup: "<b>" is shown as those three characters.
    g_autofree char* escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
    std::string page = std::string("<!DOCTYPE html><html><body><pre>") + escaped + "</pre></body></html>";
    webkit_web_view_load_html(view_, page.c_str(), nullptr);
}

void PageView::first_load_seen() {
    // The view's web process has started by its first load: its shared files are made private then, once, not
    // at every event of every load (a walk of the whole cache folder on the main thread).
    if (!cache_made_private_) cache_made_private_ = keep_webkit_cache_private();
}

void PageView::report_load(std::optional<std::string> error) {
    if (load_handler_) load_handler_(std::move(error));
}

// Runs the script in our own world and answers with its JSON value. WebKit's reply frees the box.
// If the view is destroyed first, the completion is never called, so callers must not rely on it
// for cleanup.
void PageView::evaluate(const std::string& script, Evaluated completion) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), settings_.world.c_str(), nullptr,
                                        cancellable_, PageViewCallbacks::evaluated,
                                        new EvaluateBox{alive_, std::move(completion)});
}

// Takes the body of a function, so its result needs a return. If that is a promise, WebKit waits
// for it before the reply comes.
void PageView::call_async(const std::string& function_body, Evaluated completion) {
    webkit_web_view_call_async_javascript_function(view_, function_body.c_str(), gssize(function_body.size()), nullptr,
                                                   settings_.world.c_str(), nullptr, cancellable_, PageViewCallbacks::called_async,
                                                   new EvaluateBox{alive_, std::move(completion)});
}

void PageView::evaluate_text(const std::string& script, std::size_t max_bytes, TextEvaluated completion) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), settings_.world.c_str(), nullptr,
                                        cancellable_, PageViewCallbacks::evaluated_text,
                                        new TextBox{alive_, max_bytes, std::move(completion)});
}

// Returning false leaves the decision to WebKit; true means it was made here. Responses are left
// to WebKit, while navigations and new windows are decided here: only a navigation to the page we
// loaded goes on.
bool PageView::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    std::string uri = request ? webkit_uri_request_get_uri(request) : "";
    std::string without_fragment = uri.substr(0, uri.find('#'));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !uri_.empty() && without_fragment == uri_) {
        webkit_policy_decision_use(decision);
        return true;
    }
    webkit_policy_decision_ignore(decision);
    // Only a click of the user sends a link outside; scripts, frames, redirects and forms open nothing.
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                   webkit_navigation_action_is_user_gesture(action);
    // A refused address goes to the owner's link handler, including one meant for a new window.
    if (clicked && link_handler_ && !uri.empty()) link_handler_(uri);
    return true;
}

void PageView::set_caret_in_editable(bool in_editable) {
    // Only null or not null matters: caret_in_editable takes any pointer stored under this key as
    // a yes.
    g_object_set_data(G_OBJECT(view_), editing_caret_key, in_editable ? GINT_TO_POINTER(1) : nullptr);
}

// Messages of the caret channel stay inside and never reach the owner's handler; a value that is
// not a boolean counts as no caret. Other channels are read as JSON under the default limits, and
// an unreadable body is logged and dropped.
void PageView::received(const Channel& channel, JSCValue* value) {
    if (channel.name == caret_channel) return set_caret_in_editable(jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
    if (!message_handler_) return;
    g_autofree char* text = jsc_value_to_json(value, 0);
    auto body = text ? read_bounded_json(text) : std::nullopt;
    if (!body) {
        log_error("WK " + channel.name + " not readable");
        return;
    }
    message_handler_(channel.name, *body);
}

}  // namespace vantor
