#pragma once
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Composer/Bridge/EditorCommand.h"
#include "Core/Errors/CVTError.h"
#include "Platform/Web/PageView.h"

namespace vantor {

class PageView;

// The bridge manager's delegate: the editor web view controller, which has the composer page's view and shows
// errors as sheets on its window.
class CVTComposerMacEditorJavascriptManagerProtocol {
public:
    virtual ~CVTComposerMacEditorJavascriptManagerProtocol() = default;
    // The view of the composer page; none before it exists or once it is gone.
    virtual PageView* composer_wk_web_view() = 0;
    virtual void show_error(const CVTError& error) = 0;
    // Asked before a command: give the page's view the keyboard focus when its window has it elsewhere.
    virtual void make_web_view_first_responder() {}
    // The editor was closed: answers the page gives later change nothing and complete nothing.
    virtual bool editor_closed() { return false; }
};

// Every call into the composer page: cvt_focus() before each command, then cvt_command with the Base64 of the
// JSON of its arguments; cvt_initialize once per load; literal scripts such as cvt_html(). All on the main
// thread; every evaluation starts in a later turn of the main queue. A call whose delegate or view is gone by
// then does nothing, and its completion is never called; nor is a completion whose answer comes after the
// editor closed.
class CVTComposerMacEditorJavascriptManager : public std::enable_shared_from_this<CVTComposerMacEditorJavascriptManager> {
public:
    using Arguments = nlohmann::json;
    using CommandCompletion = std::function<void(const nlohmann::json& answer, const std::optional<CVTError>& error)>;
    using ErrorCompletion = std::function<void(const std::optional<CVTError>& error)>;
    using Answer = std::function<void(const nlohmann::json& answer)>;

    virtual ~CVTComposerMacEditorJavascriptManager() = default;

    std::weak_ptr<CVTComposerMacEditorJavascriptManagerProtocol> composer_js_editor_delegatex;

    // Calls cvt_initialize with the arguments; the completion hears the evaluation's error, none on success.
    virtual void initialize_composer(const Arguments& arguments, ErrorCompletion completion);
    // Evaluates the script as written; the completion is called only on success, with the answer.
    virtual void evaluate_script(const std::string& script, Answer completion);
    using HtmlAnswer = std::function<void(std::expected<std::string, PageView::TextFailure>)>;
    // The page's whole HTML (cvt_html()) up to max_bytes, or why it was not read (too_large: the page holds
    // more). Nothing is heard once the editor closed.
    virtual void read_html(std::size_t max_bytes, HtmlAnswer completion);
    // cvt_focus() and, when that succeeds, the command; the completion only on success.
    virtual void run_command(editor_command command, Arguments arguments, CommandCompletion completion = nullptr);
    // cvt_command with the arguments and "command" set to the command's raw value.
    virtual void send_command(editor_command command, Arguments arguments, CommandCompletion completion = nullptr);

    void insert_html(const std::string& html, ErrorCompletion completion = nullptr);
    // cvt_focus() and the signature command; the completion hears every failure (of the focus call, of the
    // command, a missing page), so the sender can be put back. A closed editor answers nothing.
    void change_signature(const std::string& html, ErrorCompletion completion = nullptr);

    // The arguments as the log may show them: keys with their texts' sizes, never their text.
    static std::string describe_arguments(const Arguments& arguments);

private:
    // Sends the command; with report_failure the completion also hears an error (after it was shown).
    void evaluate_command(editor_command command, Arguments arguments, CommandCompletion completion, bool report_failure);
    // The delegate and its page's view at this moment; no view once either is gone.
    std::pair<std::shared_ptr<CVTComposerMacEditorJavascriptManagerProtocol>, PageView*> live_view() const;
    // The delegate is gone or its editor closed.
    bool closed() const;
};

// What a "cmsg" body asks, the first event key found in the order of the bridge.
struct ComposerPageEvent {
    enum class Kind { height_changed, selection_changed, doc_ready, paste };
    Kind kind;
    nlohmann::json value;
};
// The event of a "cmsg" body (an object); none when it carries no known event. A "composer_selection_changed"
// whose value is no object is passed over and the search goes on, as is a "composer_paste" (what the user
// pasted: its "html" and "text") that is no object.
std::optional<ComposerPageEvent> composer_page_event(const nlohmann::json& body);
// Logs a "clog" body: its "err" at error level, then its "log" at verbose level.
void log_composer_page_line(const nlohmann::json& body);

}  // namespace vantor
