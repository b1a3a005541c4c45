/*
 * Carries calls from the composer to the script in its page and sorts what the page sends back. A
 * user command travels in stages: the view takes the keyboard focus, the page runs cvt_focus(),
 * and the answer to that starts evaluate_command, which encodes the arguments, evaluates them and
 * reads the result. Between stages the callbacks hold the manager weakly and look up the delegate
 * and view afresh, since either may go while a call waits. Failures are logged, and for commands
 * usually shown by the delegate too; whether the caller hears of them depends on the entry point
 * used.
 */
#include "CVTComposerMacEditorJavascriptManager.h"

#include <expected>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/JsCall.h"
#include "Platform/Web/PageView.h"

namespace vantor {

namespace {
// Page lines are our script's own words; a long one is cut so nothing the user typed could ride along in it.
std::string page_line(const nlohmann::json& value) {
    // A value that is not a string is logged as its JSON. A text of 250 bytes becomes its first
    // 200 followed by "... (250 bytes)", so the log still tells how long it was.
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.size() > 200) text = text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)";
    return text;
}

// The script calling a page function with its Base64 JSON argument; the error of arguments that are no JSON.
std::expected<std::string, CVTError> call_script(std::string_view function, const nlohmann::json& arguments) {
    // nlohmann throws when a string it must serialise is not valid UTF-8. Turning that into an
    // error value here keeps the exception from escaping through the main queue's callbacks.
    try {
        return js_call_script(function, arguments);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(CVTError::platform("json", e.id, e.what()));
    }
}
}  // namespace

std::pair<std::shared_ptr<CVTComposerMacEditorJavascriptManagerProtocol>, PageView*>
CVTComposerMacEditorJavascriptManager::live_view() const {
    // The locked delegate is returned beside the raw view pointer so that it stays alive while the
    // caller works with the view. A view that is not null therefore implies a delegate that is not
    // null.
    auto delegate = composer_js_editor_delegatex.lock();
    return {delegate, delegate ? delegate->composer_wk_web_view() : nullptr};
}

bool CVTComposerMacEditorJavascriptManager::closed() const {
    auto delegate = composer_js_editor_delegatex.lock();
    return !delegate || delegate->editor_closed();
}

std::string CVTComposerMacEditorJavascriptManager::describe_arguments(const Arguments& arguments) {
    // For example {"command": "insert_html", "html": "<b>x</b>"} comes out as {command:
    // insert_html, html: <8 bytes>}. Numbers are printed as they are; booleans, arrays and objects
    // show just their type name.
    if (!arguments.is_object()) return arguments.is_null() ? "{}" : "<not an object>";
    std::string out = "{";
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (out.size() > 1) out += ", ";
        out += it.key() + ": ";
        if (it.key() == "command" && it->is_string()) out += it->get<std::string>();
        else if (it->is_string()) out += "<" + std::to_string(it->get_ref<const std::string&>().size()) + " bytes>";
        else if (it->is_number()) out += it->dump();
        else out += "<" + std::string(it->type_name()) + ">";
    }
    return out + "}";
}

void CVTComposerMacEditorJavascriptManager::evaluate_script(const std::string& script, Answer completion) {
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    main_queue::async([weak, script, completion = std::move(completion)] {
        auto self = weak.lock();
        // When the manager is gone, the empty pair gives a null view, so one test below covers a
        // lost manager, delegate or view.
        auto [delegate, view] = self ? self->live_view() : decltype(self->live_view()){};
        if (!view) return;
        view->evaluate(script, [script, completion](std::expected<nlohmann::json, std::string> answer) {
            if (!answer) return log_error("evaluateJavaScript " + script + " error " + answer.error());
            if (completion) completion(*answer);
        });
    });
}

void CVTComposerMacEditorJavascriptManager::read_html(std::size_t max_bytes, HtmlAnswer completion) {
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    main_queue::async([weak, max_bytes, completion = std::move(completion)] {
        auto self = weak.lock();
        auto [delegate, view] = self ? self->live_view() : decltype(self->live_view()){};
        // Always answered: a reader waits for this answer before it reads again.
        if (!view) {
            if (completion) completion(std::unexpected(PageView::TextFailure::script_failed));
            return;
        }
        view->evaluate_text("cvt_html()", max_bytes, [weak, completion](std::expected<std::string, PageView::TextFailure> answer) {
            // Asked again here because the editor may close between the request and the page's
            // answer.
            auto alive = weak.lock();
            if (!alive || alive->closed()) return;
            if (completion) completion(std::move(answer));
        });
    });
}

void CVTComposerMacEditorJavascriptManager::initialize_composer(const Arguments& arguments, ErrorCompletion completion) {
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    main_queue::async([weak, arguments, completion = std::move(completion)] {
        auto self = weak.lock();
        auto [delegate, view] = self ? self->live_view() : decltype(self->live_view()){};
        if (!view) return;
        // Encoding waits until a view is known to exist, so without one neither an error nor a
        // completion results.
        auto script = call_script("cvt_initialize", arguments);
        if (!script) {
            log_error("initialize_composer " + script.error().text());
            if (completion) completion(script.error());
            return;
        }
        view->evaluate(*script, [completion](std::expected<nlohmann::json, std::string> answer) {
            if (!completion) return;
            // The view reports a failed script as text alone, hence the code 0 with the message
            // beside it.
            if (!answer) return completion(CVTError::platform("javascript", 0, answer.error()));
            completion(std::nullopt);
        });
    });
}

void CVTComposerMacEditorJavascriptManager::run_command(editor_command command, Arguments arguments,
                                                        CommandCompletion completion) {
    // Focus has two layers: the widget gets it at once, the page's own focus follows in a later
    // turn through cvt_focus(). The command is sent from that call's answer, and as
    // evaluate_script calls back on success alone, a failed focus means the command is not sent.
    auto delegate = composer_js_editor_delegatex.lock();
    if (delegate) delegate->make_web_view_first_responder();
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    evaluate_script("cvt_focus()", [weak, command, arguments = std::move(arguments),
                                    completion = std::move(completion)](const nlohmann::json&) {
        if (auto self = weak.lock()) self->send_command(command, arguments, completion);
    });
}

void CVTComposerMacEditorJavascriptManager::send_command(editor_command command, Arguments arguments,
                                                         CommandCompletion completion) {
    // With false, an error is logged and may be shown, but the completion stays silent.
    evaluate_command(command, std::move(arguments), std::move(completion), false);
}

void CVTComposerMacEditorJavascriptManager::evaluate_command(editor_command command, Arguments arguments,
                                                             CommandCompletion completion, bool report_failure) {
    // Setting a string key on an array or a plain value would throw, so anything but an object is
    // replaced by an empty one. Bold with null arguments is sent as {"command": "bold"}; a
    // "command" the caller put in is overwritten.
    if (!arguments.is_object()) arguments = nlohmann::json::object();
    arguments["command"] = std::string(raw_value(command));
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    // A caller that must undo its own change on failure hears of it; others only see the error shown. Nothing
    // is heard once the editor closed.
    auto fail = [weak, report_failure, completion](const CVTError& error) {
        if (!report_failure || !completion) return;
        // Posted rather than called directly, so the caller is not re-entered before
        // evaluate_command has returned; the editor may close in the meantime, hence the second
        // check.
        main_queue::async([weak, completion, error] {
            auto self = weak.lock();
            if (self && !self->closed()) completion(nullptr, error);
        });
    };
    // This test has to come before the one for the view: a closed editor ends in silence, while an
    // open one without a page is a failure the caller may have to hear.
    if (closed()) return;
    auto [delegate, view] = live_view();
    if (!view) return fail(CVTError(draft_error::missing_composer_message));
    auto script = call_script("cvt_command", arguments);
    if (!script) {
        log_error("cannot execute command " + script.error().text());
        delegate->show_error(script.error());
        return fail(script.error());
    }
    view->evaluate(*script, [weak, arguments, completion, fail](std::expected<nlohmann::json, std::string> answer) {
        auto self = weak.lock();
        if (!self || self->closed()) return;
        auto delegate = self->composer_js_editor_delegatex.lock();
        if (!answer) {
            log_error("cannot evaluateJavaScriptEncoded " + describe_arguments(arguments) + " " + answer.error());
            CVTError error(data_error::generic_error);
            if (delegate) delegate->show_error(error);
            return fail(error);
        }
        // The evaluation can succeed and the command still fail: the page then answers with an
        // object such as {"error": "no selection"}. An "error" that is not a string, null for
        // instance, counts as an ordinary answer. Testing contains() first matters, because [] on
        // a missing key would add it to the answer.
        if (answer->is_object() && answer->contains("error") && (*answer)["error"].is_string()) {
            log_error("internal evaluateJavaScriptEncoded " + describe_arguments(arguments) + " -> " +
                      (*answer)["error"].get<std::string>());
            CVTError error(js_error::invalid_action);
            if (delegate) delegate->show_error(error);
            return fail(error);
        }
        if (!completion) return;
        main_queue::async([weak, completion, value = std::move(*answer)] {
            auto self = weak.lock();
            if (self && !self->closed()) completion(value, std::nullopt);
        });
    });
}

void CVTComposerMacEditorJavascriptManager::insert_html(const std::string& html, ErrorCompletion completion) {
    // nlohmann reads the nested braces as an object with the one key "html". The completion gets
    // no error because run_command calls back on success alone; after a failure it is not called
    // at all.
    run_command(editor_command::insert_html, {{"html", html}},
                [completion](const nlohmann::json&, const std::optional<CVTError>&) {
                    if (completion) completion(std::nullopt);
                });
}

void CVTComposerMacEditorJavascriptManager::change_signature(const std::string& html, ErrorCompletion completion) {
    // The sender pop-up puts the old sender back when the swap fails, so this command reports every failure,
    // that of its focus call (no page yet, its process gone) too.
    auto delegate = composer_js_editor_delegatex.lock();
    // The focus step is written out here instead of going through run_command, whose
    // evaluate_script logs a failed cvt_focus() without telling the caller.
    if (delegate) delegate->make_web_view_first_responder();
    std::weak_ptr<CVTComposerMacEditorJavascriptManager> weak = weak_from_this();
    auto failed = [weak, completion](const CVTError& error) {
        main_queue::async([weak, completion, error] {
            auto self = weak.lock();
            if (self && !self->closed() && completion) completion(error);
        });
    };
    main_queue::async([weak, html, completion, failed] {
        auto self = weak.lock();
        if (!self || self->closed()) return;
        auto [delegate, view] = self->live_view();
        if (!view) return failed(CVTError(draft_error::missing_composer_message));
        view->evaluate("cvt_focus()", [weak, html, completion, failed](std::expected<nlohmann::json, std::string> answer) {
            auto self = weak.lock();
            if (!self || self->closed()) return;
            if (!answer) {
                log_error("evaluateJavaScript cvt_focus() error " + answer.error());
                return failed(CVTError::platform("javascript", 0, answer.error()));
            }
            self->evaluate_command(editor_command::change_signature, {{"html", html}},
                                   [completion](const nlohmann::json&, const std::optional<CVTError>& error) {
                                       // One callback serves both outcomes: evaluate_command
                                       // passes no error on success, and a null answer with the
                                       // error on failure.
                                       if (completion) completion(error);
                                   },
                                   true);
        });
    });
}

std::optional<ComposerPageEvent> composer_page_event(const nlohmann::json& body) {
    // One body yields at most one event, so with both a height and a doc_ready key the height
    // wins. {"composer_selection_changed": 5, "composer_doc_ready": true} gives doc_ready, as 5 is
    // no object. Height and doc_ready accept a value of whatever type, so their reader must check
    // it.
    if (!body.is_object()) return std::nullopt;
    if (auto it = body.find("composer_height_changed"); it != body.end())
        return ComposerPageEvent{ComposerPageEvent::Kind::height_changed, *it};
    if (auto it = body.find("composer_selection_changed"); it != body.end() && it->is_object())
        return ComposerPageEvent{ComposerPageEvent::Kind::selection_changed, *it};
    if (auto it = body.find("composer_doc_ready"); it != body.end())
        return ComposerPageEvent{ComposerPageEvent::Kind::doc_ready, *it};
    if (auto it = body.find("composer_paste"); it != body.end() && it->is_object())
        return ComposerPageEvent{ComposerPageEvent::Kind::paste, *it};
    return std::nullopt;
}

void log_composer_page_line(const nlohmann::json& body) {
    if (!body.is_object()) return log_error("CWK log not a dict");
    // Unlike the event search, this does not stop at the first key: a body with both "err" and
    // "log" writes two lines.
    if (auto it = body.find("err"); it != body.end()) log_error("CWK err " + page_line(*it));
    if (auto it = body.find("log"); it != body.end()) log_verbose("CWK log " + page_line(*it));
}

}  // namespace vantor
