#include "CVTComposerEditorWebViewController.h"

#include <algorithm>
#include <utility>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Composer/Editor/PreparedComposerWebView.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Model/MessageLimit.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Web/JsCall.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
constexpr const char* font_name_key = "pref_composer_font_name";
constexpr const char* font_size_key = "pref_composer_font_size";

std::optional<PreferenceValue> preference_of(const nlohmann::json& value) {
    if (value.is_string()) return PreferenceValue(value.get<std::string>());
    if (value.is_number_integer()) return PreferenceValue(value.get<long long>());
    if (value.is_number_float()) return PreferenceValue(value.get<double>());
    if (value.is_boolean()) return PreferenceValue(value.get<bool>());
    return std::nullopt;
}

// A reply opens with the caret in its body: it is typed into at once.
bool typed_at_once(composer_type type) { return type == composer_type::reply || type == composer_type::reply_all; }

// How long a send or a save waits for the page's HTML before it gives up and says so.
constexpr unsigned read_back_timeout_ms = 30'000;

// `completion` heard once: with the page's answer, or with false once `ms` passed without one (a page busy
// past reason, a script call its process dropped).
// The timer goes as soon as the answer comes: one is made per change report while the user types.
std::function<void(bool)> answered_within(unsigned ms, std::function<void(bool)> completion) {
    struct Waiting {
        std::function<void(bool)> completion;
        sigc::connection timer;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->completion = std::move(completion);
    auto hear = [](Waiting& state, bool read) {
        if (auto call = std::exchange(state.completion, nullptr)) call(read);
    };
    // The source holds the state until it fires or goes; the state holds only a handle of the source.
    waiting->timer = Glib::signal_timeout().connect([waiting, hear] {
        hear(*waiting, false);
        return false;
    }, ms);
    return [waiting, hear](bool read) {
        waiting->timer.disconnect();
        hear(*waiting, read);
    };
}

// After this many failed change reads in a row the user is told that what they type is not being kept.
constexpr unsigned failed_reads_before_telling = 3;

CVTError editor_not_answering_error() {
    return CVTError::platform("Composer", 0,
                              _("The editor is not answering, so what you type now is not being saved. Copy your "
                                "text somewhere safe before you close this message."));
}

std::string scheme_of(const std::string& uri) {
    auto colon = uri.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = uri.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}
}  // namespace

ComposerPageSettings ComposerPageSettings::standard() {
    auto& config = CVTConfig::shared();
    ComposerPageSettings settings;
    fs::path temp = config.app_custom_temp_path.value_or("");
    settings.assets_folder = config.app_composer_assets_path.value_or("");
    settings.rules_folder = temp / "WebRules";
    settings.drops_folder = temp / "Drops";
    try {
        settings.page_script = ComposerPage::resource_text("composer.js");
    } catch (const CVTError&) {
        log_error("composer.js missing: the editor cannot report back");
    }
    settings.open_url = [](const std::string& uri) { return CVTPresenterUtility::open_url(uri); };
    settings.prepared_view = existing_shared_object<PreparedComposerWebView>();
    return settings;
}

CVTComposerEditorWebViewController::CVTComposerEditorWebViewController(ComposerPageSettings settings)
    : settings_(std::move(settings)) {
    root_.set_hexpand(true);
    root_.set_vexpand(true);
    root_.set_name("composer_editor_web");
    // Before the web view sees them: keys for a page that is not ready yet are kept for it.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return hold_key(keyval, state); }, false);
    root_.add_controller(keys);
}

CVTComposerEditorWebViewController::~CVTComposerEditorWebViewController() {
    log_verbose("CVTComposerEditorWebViewController deinit");
}

std::shared_ptr<CVTComposerMacEditorJavascriptManager> CVTComposerEditorWebViewController::editor_javascript() {
    if (!editor_javascript_) {
        editor_javascript_ = std::make_shared<CVTComposerMacEditorJavascriptManager>();
        editor_javascript_->composer_js_editor_delegatex = weak_from_this();
    }
    return editor_javascript_;
}

PageView* CVTComposerEditorWebViewController::composer_wk_web_view() {
    return closed_ || !web_view_ ? nullptr : &web_view_->page();
}

PageViewSettings composer_page_view_settings(const ComposerPageSettings& settings, const fs::path& folder) {
    PageViewSettings page;
    page.folder = folder;
    page.rules_folder = settings.rules_folder;
    page.allow_remote_images = false;
    page.channels = {"clog", "cmsg"};
    page.page_script = settings.page_script;
    return page;
}

void CVTComposerEditorWebViewController::make_web_view(const fs::path& folder) {
    if (web_view_ && web_view_->page().settings().folder == folder) return;
    if (web_view_) root_.remove(web_view_->widget());
    web_view_.reset();
    // A view prepared ahead has its web process running: the page loads into it at once.
    if (auto prepared = settings_.prepared_view.lock()) web_view_ = prepared->take(settings_, folder);
    if (!web_view_)
        web_view_ = std::make_shared<CVTComposerWKWebView>(composer_page_view_settings(settings_, folder),
                                                           settings_.assets_folder, settings_.drops_folder);
    web_view_->composer_wk_delegate = weak_from_this();
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    web_view_->page().on_message([weak](std::string_view channel, const nlohmann::json& body) {
        if (auto self = weak.lock()) self->did_receive_script_message(channel, body);
    });
    web_view_->page().on_link([weak](const std::string& uri) {
        if (auto self = weak.lock()) self->decide_link(uri);
    });
    web_view_->page().on_load([](std::optional<std::string> error) {
        if (error) log_error("composer page load " + *error);
    });
    web_view_->page().on_process_ended([weak](bool again) {
        if (auto self = weak.lock()) self->page_process_ended(again);
    });
    GdkRGBA background{1, 1, 1, settings_.dark ? 0.0f : 1.0f};
    webkit_web_view_set_background_color(web_view_->page().web_view(), &background);
    auto& widget = web_view_->widget();
    widget.set_hexpand(true);
    widget.set_vexpand(true);
    widget.set_name("composer_web_view");
    root_.append(widget);
}

void CVTComposerEditorWebViewController::load_composer_message(const std::shared_ptr<CVTComposerMessageProtocol>& message) {
    composer_message = message;
    page_ready_ = false;
    body_read_ = false;
    if (!message) return;
    load_page(*message, message->html);
}

void CVTComposerEditorWebViewController::load_page(const CVTComposerMessageProtocol& message, const std::string& html) {
    fs::path page;
    try {
        page = CVTComposerProxyMessageUtility::write_composer_render(message, html);
    } catch (const std::exception& e) {
        std::string text = format_text("cannot load html %s", e.what());
        log_error(text);
        make_web_view(message.composer_folder.value_or(settings_.rules_folder));
        web_view_->page().show_text(text);
        return;
    }
    make_web_view(page.parent_path());
    web_view_->page().load(page.filename().string());
    // The view takes a reply's keys from the moment the window shows; it holds them until the page can take them.
    if (typed_at_once(message.type)) web_view_->widget().grab_focus();
}

void CVTComposerEditorWebViewController::page_process_ended(bool again) {
    if (closed_ || !composer_message) return;
    // A page whose process ends again before it came back, or over and over, would end each time it is loaded:
    // it is left, and the user told, rather than loaded again without end.
    if (again) {
        page_ready_ = false;
        page_left_ = true;
        // Reads waiting for the page hear at once that it is gone: a save keeps the text as last read.
        for (auto& read : std::exchange(waiting_reads_, {})) main_queue::async([read] { read(false); });
        return show_error(CVTError::platform(
            "Composer", 0,
            _("The editor stopped again and was not reopened. The draft keeps the text as last saved: close this "
              "window and open the draft again from Drafts.")));
    }
    // The page is gone with what it showed: it comes back from the message's HTML as last read, which every
    // change report updates. Keys typed meanwhile are held for it, as while a page first loads.
    bool had_keys = !focus_elsewhere();
    page_ready_ = false;
    reopened_ = true;
    // Once read back, the message holds the editor's content only; before, still the whole page it loaded.
    auto appearance = settings_.dark ? composer_appearance::dark : composer_appearance::light;
    load_page(*composer_message, body_read_ ? ComposerPage::page_with_content(ComposerPage::safe_body(composer_message->html), appearance)
                                            : composer_message->html);
    if (had_keys) make_web_view_first_responder();
    show_error(CVTError::platform("Composer", 0,
                                  _("The editor stopped unexpectedly and was reopened with the text as last saved. "
                                    "Check the end of the message: what was typed just before it stopped may be missing.")));
}

void CVTComposerEditorWebViewController::execute_command(editor_command command, nlohmann::json arguments,
                                                         CVTComposerMacEditorJavascriptManager::CommandCompletion completion) {
    if (command == editor_command::style_with_css && arguments.is_object()) {
        auto& preferences = CVTPreferenceData::shared();
        if (auto font = arguments.find("font"); font != arguments.end())
            if (auto value = preference_of(*font)) preferences.set_value(font_name_key, *value);
        if (auto size = arguments.find("size"); size != arguments.end())
            if (auto value = preference_of(*size)) preferences.set_value(font_size_key, *value);
    }
    editor_javascript()->run_command(command, std::move(arguments), std::move(completion));
}

void CVTComposerEditorWebViewController::change_signature_html(const std::string& html,
                                                              CVTComposerMacEditorJavascriptManager::ErrorCompletion completion) {
    editor_javascript()->change_signature(ComposerPage::safe_body(html), std::move(completion));
}

void CVTComposerEditorWebViewController::did_receive_script_message(std::string_view channel, const nlohmann::json& body) {
    if (closed_) return;
    if (channel == "clog") return log_composer_page_line(body);
    if (channel != "cmsg") return;
    if (!body.is_object()) return log_error("CWK msg not a dict");
    auto event = composer_page_event(body);
    if (!event) return;
    switch (event->kind) {
        case ComposerPageEvent::Kind::height_changed:
            // Before the first read-back the page's HTML is not the message's yet: that read-back stores it.
            if (page_ready_) read_changes();
            return;
        case ComposerPageEvent::Kind::selection_changed:
            if (auto delegate = compose_editor_web_delegatex.lock()) delegate->selection_changed(event->value);
            return;
        case ComposerPageEvent::Kind::doc_ready:
            return initialize_page();
        case ComposerPageEvent::Kind::paste: {
            if (auto waiting = event->value.find("waiting"); waiting != event->value.end() && waiting->is_number_integer())
                return take_waiting_paste(waiting->get<long long>());
            auto text_of = [&](const char* key) {
                auto it = event->value.find(key);
                return it != event->value.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            return insert_outside_html(text_of("html"), text_of("text"));
        }
    }
}

nlohmann::json CVTComposerEditorWebViewController::initialize_arguments() const {
    auto type = composer_message ? composer_message->type : composer_type::new_message;
    nlohmann::json arguments = {{"focus", typed_at_once(type) ? 1 : 0}};
    auto& preferences = CVTPreferenceData::shared();
    if (auto font = preferences.get_value(font_name_key); font && std::holds_alternative<std::string>(*font))
        arguments["font"] = std::get<std::string>(*font);
    if (auto size = preferences.get_value(font_size_key)) {
        if (auto* integer = std::get_if<long long>(&*size)) arguments["size"] = *integer;
        else if (auto* real = std::get_if<double>(&*size)) arguments["size"] = *real;
    }
    return arguments;
}

void CVTComposerEditorWebViewController::initialize_page() {
    log_verbose("WK composer_loaded");
    page_ready_ = false;
    if (web_view_) web_view_->restart_key_count();
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    auto arguments = initialize_arguments();
    // A page loaded again after its web process ended goes on where the user's writing ends.
    if (std::exchange(reopened_, false)) arguments["focus"] = 2;
    bool focus = arguments["focus"] != 0;
    editor_javascript()->initialize_composer(arguments, [weak, focus](const std::optional<CVTError>& error) {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        if (error) return log_error("initialize_composer " + error->text());
        // A reply is typed at once: the window's keys go to the page, where the caret now is, unless the user
        // went to another field while the page loaded.
        if (focus && !self->focus_elsewhere()) self->make_web_view_first_responder();
        self->read_html_back(false);
    });
}

void CVTComposerEditorWebViewController::read_html_back(bool mark_modified, std::function<void(bool)> completion) {
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    // The whole text up to the largest message: a larger one cannot reach a draft, and the user hears so.
    editor_javascript()->read_html(message_limit_bytes(), [weak, mark_modified, completion = std::move(completion)](
                                                              std::expected<std::string, PageView::TextFailure> answer) {
        auto self = weak.lock();
        auto message = self ? self->composer_message : nullptr;
        if (!self || self->closed_ || !message || (!answer && answer.error() != PageView::TextFailure::too_large)) {
            if (self && !self->closed_ && message)
                log_error(std::string("cannot read the editor's html: ") +
                          (answer.error() == PageView::TextFailure::not_text ? "not text" : "script failed"));
            if (completion) completion(false);
            return;
        }
        bool first = !self->page_ready_;
        if (!answer) {
            log_error("the editor's html is over the message limit");
            if (!std::exchange(message->body_over_limit, true)) self->show_error(message_over_limit_error());
        } else {
            message->body_over_limit = false;
            self->body_read_ = true;
            if (message->html != *answer) {
                message->html = std::move(*answer);
                if (mark_modified) message->set_modified(true);
            }
        }
        self->page_ready_ = true;
        if (first) self->deliver_held_keys();
        if (first && self->on_page_ready) self->on_page_ready();
        if (self->on_html_read_back) self->on_html_read_back();
        if (completion) completion(true);
    });
}

void CVTComposerEditorWebViewController::read_changes() {
    // One read at a time, and one more after it when the page changed meanwhile: a large text read once per
    // change report would queue reads in the page faster than it answers them.
    if (change_read_running_) {
        change_read_again_ = true;
        return;
    }
    change_read_running_ = true;
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    // Bounded: a read the page never answers would hold every later one back, and the message would stay
    // behind what the editor shows for good. One unanswered in time counts as failed and is tried again.
    read_html_back(true, answered_within(read_back_timeout_ms, [weak](bool read) {
        auto self = weak.lock();
        if (!self) return;
        self->change_read_running_ = false;
        bool again = std::exchange(self->change_read_again_, false);
        if (read) {
            self->change_read_failures_ = 0;
            self->told_reads_fail_ = false;
        }
        if (self->closed_ || !self->composer_message || !self->web_view_) return;
        if (read) {
            if (again) self->read_changes();
            return;
        }
        // A read that failed (a busy page, a script call dropped) is tried again after a pause: the message
        // must end up holding what the editor shows, and no further change may come to trigger a read.
        unsigned pause_ms = std::min(250u << std::min(self->change_read_failures_++, 4u), 4'000u);
        if (self->change_read_failures_ >= failed_reads_before_telling && !std::exchange(self->told_reads_fail_, true))
            self->show_error(editor_not_answering_error());
        Glib::signal_timeout().connect_once([weak] {
            if (auto alive = weak.lock(); alive && !alive->closed_) alive->read_changes();
        }, pause_ms);
    }));
}

void CVTComposerEditorWebViewController::read_back_now(std::function<void(bool read)> completion) {
    auto answer = answered_within(read_back_timeout_ms, std::move(completion));
    if (closed_ || !composer_message || !web_view_ || page_left_) return main_queue::async([answer] { answer(false); });
    // Keys held for a page not ready yet are part of what the editor shows: the read comes after them.
    if (!page_ready_ || delivering_keys_ || !held_keys_.empty()) return waiting_reads_.push_back(std::move(answer));
    read_after_keys(std::move(answer));
}

void CVTComposerEditorWebViewController::read_after_keys(std::function<void(bool)> completion) {
    auto* page = composer_wk_web_view();
    if (!page) return completion(false);
    // WebKit hands the page one key at a time while a script call goes at once: the read would overtake keys
    // typed just before it. It waits until the page has seen every key that went its way (a key an input
    // method keeps to itself never shows: then the wait ends after a second and the page is read as it is).
    auto script = "return await cvt_keys_reached(" + std::to_string(web_view_->keys_to_page()) + ", 1000);";
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    page->call_async(script, [weak, completion = std::move(completion)](std::expected<nlohmann::json, std::string> seen) {
        auto self = weak.lock();
        if (!self || self->closed_) return completion(false);
        if (!seen || *seen != true) log_warn("the page was read before it saw every key: " + (seen ? seen->dump() : seen.error()));
        self->read_html_back(true, completion);
    });
}

void CVTComposerEditorWebViewController::run_waiting_reads() {
    if (waiting_reads_.empty()) return;
    auto reads = std::exchange(waiting_reads_, {});
    auto answer_all = [reads](bool read) {
        for (const auto& each : reads) each(read);
    };
    if (closed_) return answer_all(false);
    read_after_keys(answer_all);
}

bool CVTComposerEditorWebViewController::hold_key(guint keyval, Gdk::ModifierType state) {
    if (closed_ || !web_view_ || (page_ready_ && !delivering_keys_)) return false;
    // Shortcuts are not typing: they go on as they are.
    const auto commands = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                          Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK;
    if ((state & commands) != Gdk::ModifierType(0)) return false;
    std::string key;
    if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) {
        key = "\n";
    } else if (keyval == GDK_KEY_BackSpace) {
        key = "\b";
    } else {
        gunichar c = gdk_keyval_to_unicode(keyval);
        if (c < 0x20 || c == 0x7f || !g_unichar_validate(c)) return false;
        char utf8[6];
        key.assign(utf8, size_t(g_unichar_to_utf8(c, utf8)));
    }
    held_keys_.push_back(std::move(key));
    return true;
}

void CVTComposerEditorWebViewController::deliver_held_keys() {
    auto* page = composer_wk_web_view();
    if (held_keys_.empty() || !page) {
        delivering_keys_ = false;
        return run_waiting_reads();
    }
    delivering_keys_ = true;
    nlohmann::json keys = std::exchange(held_keys_, {});
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    page->evaluate(js_call_script("cvt_type_keys", nlohmann::json{{"keys", std::move(keys)}}),
                   [weak](std::expected<nlohmann::json, std::string> answer) {
                       if (!answer) log_error("cvt_type_keys " + answer.error());
                       if (auto self = weak.lock()) self->deliver_held_keys();
                   });
}

void CVTComposerEditorWebViewController::decide_link(const std::string& uri) {
    auto scheme = scheme_of(uri);
    std::string outside;
    if (scheme == "http" || scheme == "https") outside = uri;
    // A mail link passes on its addresses only, never headers or files of the link's choosing.
    else if (scheme == "mailto") outside = uri.substr(0, uri.find('?'));
    if (outside.empty() || !settings_.open_url) return;
    if (!settings_.open_url(outside)) log_error("open link: no application took it");
}

void CVTComposerEditorWebViewController::close() {
    closed_ = true;
    run_waiting_reads();
    composer_message.reset();
    if (web_view_) web_view_->composer_wk_delegate.reset();
}

void CVTComposerEditorWebViewController::show_error(const CVTError& error) {
    if (closed_) return;
    if (settings_.show_error) return settings_.show_error(error);
    auto* window = dynamic_cast<Gtk::Window*>(root_.get_root());
    CVTErrorUtility::show_error(error, window);
}

void CVTComposerEditorWebViewController::make_web_view_first_responder() {
    if (!web_view_) return;
    auto* window = dynamic_cast<Gtk::Window*>(root_.get_root());
    if (window && window->get_focus() != &web_view_->widget()) web_view_->widget().grab_focus();
}

void CVTComposerEditorWebViewController::focus_body() {
    make_web_view_first_responder();
    // Before the page is ready the view holds the keys typed meanwhile and places the caret itself.
    if (page_ready_) editor_javascript()->evaluate_script("cvt_focus()", [](const nlohmann::json&) {});
}

bool CVTComposerEditorWebViewController::focus_elsewhere() {
    auto* window = dynamic_cast<Gtk::Window*>(root_.get_root());
    auto* focus = window ? window->get_focus() : nullptr;
    return focus && focus != &root_ && !focus->is_ancestor(root_);
}

void CVTComposerEditorWebViewController::editor_focus_changed(bool focused) {
    if (auto delegate = compose_editor_web_delegatex.lock()) delegate->editor_focus_changed(focused);
}

std::optional<fs::path> CVTComposerEditorWebViewController::inline_image_for_file(const fs::path& file) {
    auto delegate = compose_editor_web_delegatex.lock();
    return delegate ? delegate->inline_image_for_file(file) : std::nullopt;
}

void CVTComposerEditorWebViewController::add_attachment_file(const fs::path& file) {
    if (auto delegate = compose_editor_web_delegatex.lock()) delegate->add_attachment_file(file);
}

void CVTComposerEditorWebViewController::insert_html_at_caret(const std::string& html) {
    editor_javascript()->insert_html(html);
}

void CVTComposerEditorWebViewController::insert_outside_html(const std::string& html, const std::string& text) {
    auto clean = ComposerPage::pasted_html(html, text);
    if (!clean.empty()) insert_html_at_caret(clean);
}

void CVTComposerEditorWebViewController::take_waiting_paste(long long number) {
    auto* page = composer_wk_web_view();
    if (!page) return;
    auto id = std::to_string(number);
    std::weak_ptr<CVTComposerEditorWebViewController> weak = weak_from_this();
    page->evaluate_text("cvt_paste_markup(" + id + ")", ComposerPage::pasted_markup_limit,
                        [weak, id](std::expected<std::string, PageView::TextFailure> markup) {
                            auto self = weak.lock();
                            if (!self || self->closed_) return;
                            if (!markup) return self->finish_waiting_paste(id, std::nullopt);
                            // Cleaning megabytes takes a while: off the main thread.
                            auto html = std::make_shared<std::string>(std::move(*markup));
                            self->paste_queue_->add_block([weak, id, html] {
                                auto clean = std::make_shared<std::optional<std::string>>(ComposerPage::pasted_markup(*html));
                                main_queue::async([weak, id, clean] {
                                    if (auto alive = weak.lock(); alive && !alive->closed_) alive->finish_waiting_paste(id, std::move(*clean));
                                });
                            });
                        });
}

void CVTComposerEditorWebViewController::finish_waiting_paste(const std::string& id, std::optional<std::string> clean) {
    if (clean) insert_html_at_caret(*clean);
    editor_javascript()->evaluate_script("cvt_paste_done(" + id + (clean ? ", false)" : ", true)"), [](const nlohmann::json&) {});
    if (clean) return;
    log_warn("a pasted markup too large to clean went in as plain text");
    show_error(CVTError::platform("Composer", 0,
                                  format_text("The pasted content could not keep its formatting (its HTML is larger than %s MB "
                                              "or nested too deeply), so it was pasted as plain text.",
                                              std::to_string(ComposerPage::pasted_markup_limit / (1024 * 1024)))));
}

void CVTComposerEditorWebViewController::show_composer_render() {
    // The draft's HTML never goes into the log: its size does.
    editor_javascript()->evaluate_script("cvt_html()", [](const nlohmann::json& answer) {
        if (answer.is_string())
            log_verbose("composer render " + std::to_string(answer.get_ref<const std::string&>().size()) + " bytes");
    });
}

}  // namespace vantor
