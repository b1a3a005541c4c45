#pragma once
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "CVTReaderPageLoadOperation.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAttachment;
class CVTAddress;
class CVTFolder;
class CVTMessage;
class CVTThread;
class CVTRunActionInfo;
class PageView;

// What the reader asks of the thread page step.
struct CVTReaderRenderRequest {
    std::vector<std::shared_ptr<CVTThread>> threads;
    std::shared_ptr<CVTFolder> current_folder;
    bool inbox_vantor = false;
    int load_remote_images = 0;
};

// A web view of the reader's pool; the pane keeps the one it was handed for its lifetime.
struct CVTDetailWKWebView {
    std::unique_ptr<PageView> page;
    bool in_use = false;
};

// The reader's right-hand pane: renders the selected threads on its render queue, shows the page in its web
// view, answers the page's messages and calls into the page.
class CVTDetailFullWebViewController : public CVTAccountManagerEventProtocol,
                                       public std::enable_shared_from_this<CVTDetailFullWebViewController> {
public:
    using Threads = std::vector<std::shared_ptr<CVTThread>>;
    struct Settings {
        std::filesystem::path render_folder;
        std::filesystem::path rules_folder;
        std::string page_script;
        std::chrono::milliseconds page_time_out{30000};
        // The thread page step: an operation whose result names the page file inside the render folder.
        std::function<std::shared_ptr<CVTOperation<CVTRenderResult>>(const CVTReaderRenderRequest&)> render;
        // Links the user clicked (web and mail addresses) open outside.
        std::function<void(const std::string& uri)> open_url;
        // Action requests of the page's commands.
        std::function<void(std::shared_ptr<CVTRunActionInfo>)> run_action_info;
        // The account manager's selected folder and threads, and the folder selection.
        std::function<std::shared_ptr<CVTFolder>()> selected_folder;
        std::function<Threads()> selected_threads;
        std::function<void(const std::shared_ptr<CVTFolder>&)> select_folder;
        // An attachment the user clicked opens in the desktop's default application; saved attachments are
        // shown in the file manager.
        std::function<void(const std::filesystem::path&)> open_file;
        // Asked before a program, script or launcher opens: true lets it open. Unset: such files never open.
        std::function<bool(const std::filesystem::path&)> confirm_open;
        std::function<void(const std::filesystem::path&)> reveal_file;
        // The user's Downloads folder; none when there is none to be had.
        std::function<std::optional<std::filesystem::path>()> downloads_folder;
        // A failure the user must hear of (a save with nowhere to go).
        std::function<void(const CVTError&)> show_error;
        // Whether the desktop's appearance is dark; unset: always light.
        std::function<bool()> dark_mode;
        // Whether the message list shows an empty folder, whose page the reader then shows; unset: never.
        std::function<bool()> inbox_vantor;
        // The file of a message sender's avatar, fetched when allowed; answered on the main thread, none when
        // only initials are known. Unset: the page keeps its initials.
        std::function<void(const std::shared_ptr<CVTMessage>&, bool fetch,
                           std::function<void(std::optional<std::filesystem::path>)>)>
            load_sender_icon;
    };

    explicit CVTDetailFullWebViewController(Settings settings);
    ~CVTDetailFullWebViewController() override;
    Gtk::Widget& view() { return root_; }

    void account_manager_did_change(const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
                                    const Threads& threads, account_manager_event event, bool animated) override;
    void show_threads(const Threads& threads);
    void show_threads_now(const Threads& threads);
    int remote_images_setting() const;

    // The page bridge.
    void handle_page_message(const nlohmann::json& body);
    void receive_script_message(std::string_view channel, const nlohmann::json& body);
    void decide_link(const std::string& uri);

    // Calls into the page. js_execute throws when the argument cannot be serialised.
    using ScriptCompletion = std::function<void(std::optional<nlohmann::json> result, std::optional<std::string> error)>;
    void js_execute(const std::string& name, const std::optional<nlohmann::json>& argument, ScriptCompletion completion);
    void call_page_function(const std::string& name, const std::optional<nlohmann::json>& argument);
    // The avatar source of the page's senders (set once the people subsystem is there).
    void set_load_sender_icon(decltype(Settings::load_sender_icon) load) { settings_.load_sender_icon = std::move(load); }
    // Asks for a message sender's avatar and shows it in the page when it has one.
    void load_message_icon_for(const std::shared_ptr<CVTMessage>& message, bool fetch);
    // A fetch stored a picture for the mail (without one, Reset Icons took them all): the shown thread's messages
    // from it ask again.
    void refresh_sender_icons(const std::optional<std::string>& mail);
    void evaluate_direct(const std::string& script, std::function<void(const nlohmann::json&)> completion = {});

    // Reader commands of the dispatcher. A thread expands once per page.
    void expand_thread(bool hide_expander);
    void select_thread_message(int offset);
    void toggle_quote();
    void toggle_single_thread_message();
    void spacebar(std::function<void(bool)> completion);

    // Attachments of the shown thread, downloaded on attachment_detail_queue first. A click on an attachment
    // block opens that attachment; the saves copy every downloaded attachment into the folder (the Downloads
    // folder when none), never over a file there, and show the last one copied.
    void open_attachment(const std::string& attachment_zguid);
    void open_message_attachments(const std::shared_ptr<CVTMessage>& message,
                                  std::optional<std::filesystem::path> folder);
    void save_all_attachments(const std::shared_ptr<CVTThread>& thread, std::optional<std::filesystem::path> folder);
    // Downloads the thread's attachments and points the page's images at them as they arrive.
    void load_thread_images(const std::shared_ptr<CVTThread>& thread, attachment_type_filter filter, bool force);
    // Main thread: copies the downloaded ones of the attachments; the last file copied, if any.
    std::optional<std::filesystem::path> export_attachments_to_disk(
        std::optional<std::filesystem::path> folder, const std::vector<std::shared_ptr<CVTAttachment>>& attachments);
    // Main thread, once a save's download has ended (error logged): the attachments exported and the last shown.
    void save_downloaded(const std::string& log_prefix, std::optional<std::filesystem::path> folder,
                         std::function<std::vector<std::shared_ptr<CVTAttachment>>()> attachments,
                         std::optional<CVTError> error);
    // The context menus of a message and of an address of the shown thread, popped up at (x, y) of the page
    // as menu models whose items run their actions with the subject; an unknown identifier shows nothing.
    bool show_message_menu(const std::string& page_id, double x, double y);
    bool show_address_menu(const std::string& page_id, double x, double y);
    Gtk::PopoverMenu* context_menu() const { return menu_.get(); }

    // Diagnostic exports: the page as it stands ("vantor_render.html", the bridge calls of its scripts made
    // harmless) and one message's block of it ("vantor_content.html"), written into the Downloads folder and
    // shown there; nothing without a Downloads folder or a page.
    void show_thread_render();
    void show_message_render_content(const std::string& zguid);
    static std::string exported_page_text(std::string page);

    // The shown thread changed in the store: the page's stars, unread marks and label chips follow in place; a
    // message that came or went renders the page again.
    void thread_updated(const std::shared_ptr<CVTThread>& thread);
    // The appearance changed: the templates take the dark style sheets or not, and the page is rendered again.
    void appearance_changed();

    OperationQueue render_queue{"render_queue", 1};
    OperationQueue attachment_detail_queue{"attachment_detail_queue", 1};
    bool is_searching = false;
    std::optional<Threads> last_threads;
    std::shared_ptr<CVTThread> last_thread;
    std::optional<std::string> last_thread_zguid;
    std::optional<std::filesystem::path> last_render;
    std::shared_ptr<CVTMessage> selected_messagex;
    bool is_expanded = false;
    // Watches the shown thread once its page reported ready.
    std::shared_ptr<os::ObjectMonitor<CVTThread>> thread_monitor;
    PageView* my_web_view_current() const { return web_view_; }
    // The pool of web views; the first selection takes one and keeps it.
    std::vector<CVTDetailWKWebView> wk_circular_buffer;
    // Every page load the render queue ran, with its outcome (none: the page was ready), newest last.
    std::function<void(const std::optional<CVTError>&)> page_load_observer;

private:
    Settings settings_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    PageView* web_view_ = nullptr;
    std::shared_ptr<CVTReaderPageLoadOperation> current_load_;
    // The address of the page current_load_ put in the view; none before it has started one.
    std::string loading_page_uri_;
    int thread_monitor_token_ = 0;
    std::unique_ptr<Gtk::PopoverMenu> menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> menu_actions_;
    std::shared_ptr<CVTMessage> menu_message_;
    std::shared_ptr<CVTAddress> menu_address_;
    bool thread_update_pending_ = false;
    // The messages the page on screen was rendered with, oldest first.
    std::vector<std::string> page_message_ids_;
    std::optional<NotificationCenter::Token> appearance_token_;
    std::optional<NotificationCenter::Token> inbox_vantor_token_;
    std::optional<NotificationCenter::Token> icon_token_;

    void write_export(const std::string& name, const std::string& text, const char* log_tag);
    void watch_shown_thread();
    void stop_watching_thread();
    PageView* web_view_from_pool();
    std::unique_ptr<PageView> make_web_view();
    void apply_web_view_appearance(PageView& view);
    void install_menu_actions();
    void pop_up_menu(GMenu* menu, double x, double y);
    void run_menu_action(cvt_action_type type, bool on_address);

    void render_threads(const Threads& threads, bool new_selection = true);
    std::vector<std::shared_ptr<CVTMessage>> thread_messages() const;
    std::vector<std::shared_ptr<CVTMessage>> folder_messages() const;
    std::vector<std::string> shown_message_ids() const;
    std::shared_ptr<CVTMessage> message_with_page_id(const std::string& page_id) const;
    std::shared_ptr<CVTRunActionInfo> make_action_info(cvt_action_type action_type,
                                                       std::vector<std::shared_ptr<CVTMessage>> messages) const;
    void attachment_progress(const std::vector<std::shared_ptr<CVTAttachment>>& attachments, const char* state);
    void run_page_action(cvt_action_type action_type, std::vector<std::shared_ptr<CVTMessage>> messages = {});
};

}  // namespace vantor
