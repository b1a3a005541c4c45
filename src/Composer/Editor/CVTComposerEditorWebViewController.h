#pragma once
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Composer/Bridge/CVTComposerMacEditorJavascriptManager.h"
#include "Composer/Editor/CVTComposerWKWebView.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTAccount;
class PreparedComposerWebView;

// The editor web view controller's delegate: the editor controller.
class CVTComposerEditorWebViewControllerProtocol {
public:
    virtual ~CVTComposerEditorWebViewControllerProtocol() = default;
    virtual void selection_changed(const nlohmann::json& state) = 0;
    virtual void editor_focus_changed(bool focused) = 0;
    virtual std::optional<std::filesystem::path> inline_image_for_file(const std::filesystem::path& file) = 0;
    virtual void add_attachment_file(const std::filesystem::path& file) = 0;
};

// Where the composer's page views get what they need besides the message's own folder.
struct ComposerPageSettings {
    std::filesystem::path assets_folder;  // the editor's style sheet
    std::filesystem::path rules_folder;   // WebKit's compiled load rules
    std::filesystem::path drops_folder;   // pasted pictures and converted images
    std::string page_script;              // the editor's script, run in our own world
    bool dark = false;
    // A view made ahead of need: the first page of a composer takes it, when it suits, instead of a new one.
    std::weak_ptr<PreparedComposerWebView> prepared_view;
    // Opens a link outside (the browser or the mail handler); false when nothing took it.
    std::function<bool(const std::string& uri)> open_url;
    // Shows an error as a sheet on the editor's window.
    std::function<void(const CVTError& error)> show_error;
    // The settings of the application's composers (folders of the configuration, the resources' script).
    static ComposerPageSettings standard();
};

// The page view settings of the composer's pages served from the folder.
PageViewSettings composer_page_view_settings(const ComposerPageSettings& settings, const std::filesystem::path& folder);

// Owns the composer page's view and the bridge: loads the page for the composer message, answers the page's
// messages, initialises the page, reads the edited HTML back into the message after each change, and keeps
// the page from leaving (web and mail links open outside, everything else goes nowhere).
class CVTComposerEditorWebViewController : public CVTComposerMacEditorJavascriptManagerProtocol,
                                           public CVTComposerWKWebViewProtocol,
                                           public std::enable_shared_from_this<CVTComposerEditorWebViewController> {
public:
    explicit CVTComposerEditorWebViewController(ComposerPageSettings settings);
    ~CVTComposerEditorWebViewController() override;

    std::weak_ptr<CVTComposerEditorWebViewControllerProtocol> compose_editor_web_delegatex;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;

    Gtk::Widget& view() { return root_; }
    std::shared_ptr<CVTComposerMacEditorJavascriptManager> editor_javascript();
    // Puts another bridge manager in place (one that records its calls); it must have this as its delegate.
    void set_editor_javascript(std::shared_ptr<CVTComposerMacEditorJavascriptManager> manager) {
        editor_javascript_ = std::move(manager);
    }
    // The composer web view, once a message gave it its folder.
    const std::shared_ptr<CVTComposerWKWebView>& composer_wk_view() const { return web_view_; }

    // Writes the message's page into its folder and loads it; a page that cannot be written shows the error.
    void load_composer_message(const std::shared_ptr<CVTComposerMessageProtocol>& message);
    // A command for the page; font and size choices are remembered first.
    void execute_command(editor_command command, nlohmann::json arguments,
                         CVTComposerMacEditorJavascriptManager::CommandCompletion completion = nullptr);
    // Puts the signature HTML (sanitised) into the page's signature block.
    void change_signature_html(const std::string& html, CVTComposerMacEditorJavascriptManager::ErrorCompletion completion);

    // The page's messages ("clog", "cmsg").
    void did_receive_script_message(std::string_view channel, const nlohmann::json& body);
    // The keyboard into the page, with the caret where it last was (at the body's start the first time).
    void focus_body();
    // A link the user clicked in the page.
    void decide_link(const std::string& uri);
    // Ends every answer the page may still give: one that comes later changes nothing.
    void close();

    // The bridge's delegate.
    PageView* composer_wk_web_view() override;
    void show_error(const CVTError& error) override;
    void make_web_view_first_responder() override;
    bool editor_closed() override { return closed_; }

    // The web view's delegate.
    void editor_focus_changed(bool focused) override;
    std::optional<std::filesystem::path> inline_image_for_file(const std::filesystem::path& file) override;
    void add_attachment_file(const std::filesystem::path& file) override;
    void insert_html_at_caret(const std::string& html) override;
    // What was pasted or dropped, cleaned as mail is (or its text, when it has no HTML we keep), at the caret.
    void insert_outside_html(const std::string& html, const std::string& text) override;
    // A paste too large for a page message waits in the page under its number: its markup is read, cleaned off
    // the main thread and put in; markup too large to clean goes in as its plain text, and the user is told.
    void take_waiting_paste(long long number);
    void show_composer_render() override;

    // The object cvt_initialize gets: focus 1 for replies, the remembered font family and size.
    nlohmann::json initialize_arguments() const;
    // Reads the page's HTML as it shows now into the message (after any keys held for the page reached it), for
    // a send or a save that must take exactly what the editor shows. The completion hears true once the message
    // holds it (or, when it is over the message limit, body_over_limit says so), false when the page did not
    // answer in time or the editor closed. Never waits on the main loop.
    void read_back_now(std::function<void(bool read)> completion);
    // The page said it is ready and the first read-back stored its HTML.
    bool page_ready() const { return page_ready_; }
    // Told each time the page's HTML was read back into the message (tests and benchmarks wait on it).
    std::function<void()> on_html_read_back;
    std::function<void()> on_page_ready;

private:
    ComposerPageSettings settings_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    std::shared_ptr<CVTComposerWKWebView> web_view_;
    std::shared_ptr<CVTComposerMacEditorJavascriptManager> editor_javascript_;
    bool closed_ = false;
    bool page_ready_ = false;
    // Keys typed into the view before its page was ready, which the page would drop: the text each typed, "\n"
    // for Return, "\b" for Backspace. They go to the page in order once it is ready; keys typed while they
    // are on their way are held too, so none overtakes them.
    std::vector<std::string> held_keys_;
    bool delivering_keys_ = false;
    // Reads asked before the page was ready or while held keys were on their way: they run once those are in.
    std::vector<std::function<void(bool)>> waiting_reads_;

    void make_web_view(const std::filesystem::path& folder);
    // The page's web process ended by itself: the page is loaded again and the user told.
    void page_process_ended(bool again);
    bool reopened_ = false;  // the next page initialised is one loaded again after its process ended
    bool body_read_ = false;  // the message's HTML is the editor's content read back, no longer the page loaded
    bool page_left_ = false;        // its process kept ending: the page is not loaded again
    void load_page(const CVTComposerMessageProtocol& message, const std::string& html);
    void initialize_page();
    // The completion, when given, hears whether the HTML was read (an answer over the limit counts as read).
    void read_html_back(bool mark_modified, std::function<void(bool)> completion = nullptr);
    void run_waiting_reads();
    // The read-back after a change report of the page.
    void read_changes();
    bool change_read_running_ = false;
    bool change_read_again_ = false;
    unsigned change_read_failures_ = 0;  // failed reads in a row, for the retry's pause
    bool told_reads_fail_ = false;       // the user heard that the editor stopped answering
    void finish_waiting_paste(const std::string& id, std::optional<std::string> clean);
    std::shared_ptr<OperationQueue> paste_queue_ = OperationQueue::make("composer paste", 1);
    // Reads the HTML back once the page has seen the keys sent its way.
    void read_after_keys(std::function<void(bool)> completion);
    bool hold_key(guint keyval, Gdk::ModifierType state);
    // The window's keys go to a widget outside the page.
    bool focus_elsewhere();
    void deliver_held_keys();
};

}  // namespace vantor
