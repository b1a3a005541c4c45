#pragma once
#include <gtkmm.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

struct PageViewSettings {
    // The only folder pages and their resources come from (through the page scheme).
    std::filesystem::path folder;
    // Where WebKit keeps the compiled load rules (a private folder).
    std::filesystem::path rules_folder;
    // Remote images may load (never in Spam or a print view); every other remote load is always blocked.
    bool allow_remote_images = false;
    // Our own script world: the page script and the bridge channels live there, out of reach of page content.
    std::string world = "vantor";
    std::vector<std::string> channels;
    // Our page script, run in the main frame only, once the document is parsed.
    std::string page_script;
};

// The path prefix under which a view's assets folder is served.
inline constexpr std::string_view page_assets_prefix = "Assets/";

// A web view that shows our own pages only: served from one folder through the page scheme, with page
// content unable to run script (markup scripts are off; our script runs in an isolated world), remote loads
// blocked by load rules before any request leaves, no file access, no plug-ins or developer tools, no new
// windows, and no navigation away from the page it was asked to load (links go to the link handler).
class PageView {
public:
    using MessageHandler = std::function<void(std::string_view channel, const nlohmann::json& body)>;
    using LinkHandler = std::function<void(const std::string& uri)>;
    using LoadHandler = std::function<void(std::optional<std::string> error)>;
    using Evaluated = std::function<void(std::expected<nlohmann::json, std::string>)>;
    // Why a script's text answer was not read.
    enum class TextFailure { script_failed, not_text, too_large };
    using TextEvaluated = std::function<void(std::expected<std::string, TextFailure>)>;
    // Fills the context menu in place of the standard filtered one.
    using MenuHandler = std::function<void(WebKitContextMenu* menu)>;
    using ProcessEndHandler = std::function<void(bool again)>;

    explicit PageView(PageViewSettings settings);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    Gtk::Widget& widget() { return *widget_; }
    WebKitWebView* web_view() const { return view_; }
    const PageViewSettings& settings() const { return settings_; }
    // A second folder served under "Assets/" (the editor's shared style sheets), beside the page's own folder.
    void set_assets_folder(std::filesystem::path folder) { assets_folder_ = std::move(folder); }
    const std::optional<std::filesystem::path>& assets_folder() const { return assets_folder_; }
    // Serves the view's requests from another folder from now on (a view made ahead of need, handed to the
    // page that needs it); the next load should follow at once, as the page shown keeps running.
    void set_folder(std::filesystem::path folder) { settings_.folder = std::move(folder); }

    // Loads a page of the folder by its relative path, once the load rules are in place.
    void load(std::string_view relative_page);
    const std::string& loaded_uri() const { return uri_; }
    // Shows the text, escaped, as the view's only content (no base, nothing else loads).
    void show_text(const std::string& text);
    // Switches remote images on or off for the next load.
    void set_allow_remote_images(bool allow);

    // Runs a script in our world; the completion gets the result as JSON (null for undefined) or the error.
    // Never called after the view is gone.
    void evaluate(const std::string& script, Evaluated completion);
    // Runs the body of an async function in our world; the completion gets what it returns, a promise once
    // settled, as JSON (null for undefined) or the error. Never called after the view is gone.
    void call_async(const std::string& function_body, Evaluated completion);
    // Runs a script in our world whose answer is a text, read whole up to max_bytes: a longer one is refused
    // (too_large), never cut. Never called after the view is gone.
    void evaluate_text(const std::string& script, std::size_t max_bytes, TextEvaluated completion);

    void on_message(MessageHandler handler) { message_handler_ = std::move(handler); }
    void on_link(LinkHandler handler) { link_handler_ = std::move(handler); }
    // Told once per load: nothing when the page finished, otherwise why it failed (also before it started).
    void on_load(LoadHandler handler) { load_handler_ = std::move(handler); }
    void on_context_menu(MenuHandler handler) { menu_handler_ = std::move(handler); }
    // Told when the page's web process ended by itself (it crashed or went past its memory limit): the view
    // shows nothing and answers no script until a page is loaded again. `again` when it ended before a page
    // finished loading since its last end, or more than three times in the view's life: a page loaded again
    // would likely end the same way, so it is better left.
    void on_process_ended(ProcessEndHandler handler) { process_end_handler_ = std::move(handler); }

private:
    struct Channel {
        PageView* owner;
        std::string name;
    };

    struct RulesBox {
        std::weak_ptr<bool> alive;
        PageView* page;
        unsigned generation;
    };
    struct EvaluateBox {
        std::weak_ptr<bool> alive;
        Evaluated done;
    };
    struct TextBox {
        std::weak_ptr<bool> alive;
        std::size_t max_bytes;
        TextEvaluated done;
    };

    PageViewSettings settings_;
    std::optional<std::filesystem::path> assets_folder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
    std::vector<std::unique_ptr<Channel>> channels_;
    bool cache_made_private_ = false;
    bool rules_ready_ = false;
    bool rules_failed_ = false;
    unsigned rules_generation_ = 0;
    std::optional<std::string> pending_;
    std::string uri_;
    MessageHandler message_handler_;
    LinkHandler link_handler_;
    LoadHandler load_handler_;
    MenuHandler menu_handler_;
    ProcessEndHandler process_end_handler_;
    unsigned process_endings_ = 0;
    bool loaded_since_process_end_ = true;

    void compile_rules();
    void rules_compiled(unsigned generation, WebKitUserContentFilter* filter, const GError* error);
    void start_load(const std::string& relative_page);
    void first_load_seen();
    void report_load(std::optional<std::string> error);
    bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void received(const Channel& channel, JSCValue* value);
    void set_caret_in_editable(bool in_editable);

    friend struct PageViewCallbacks;
};

}  // namespace vantor
