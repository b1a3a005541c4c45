#include "CVTComposerViewController.h"

#include <atomic>
#include <future>

#include "Actions/Utility/CVTActionUtility.h"
#include "Composer/Bridge/EditorCommand.h"
#include "Composer/ComposerFocusKeys.h"
#include "Composer/Manager/ComposerOpenFailure.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "Composer/Sending/CVTComposerButtonsViewController.h"
#include "Core/Lifecycle/CVTRepeater.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Drafts/Composer/CVTComposerDraftOperations.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
#include "Platform/AppKit/MenuBarFocus.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "ViewKit/Windows/ToolbarKey.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
// The Messages menu's send items, by the window action their items name.
constexpr std::pair<cvt_action_type, const char*> window_send_items[] = {
    {cvt_action_type::send_menu_message, "composer-send"},
    {cvt_action_type::send_menu_and_archive, "composer-send-archive"},
    {cvt_action_type::send_menu_attach_files, "composer-attach"},
    {cvt_action_type::send_menu_save_draft, "composer-save"}};
// The menu bar takes its items when the editor's page is ready, or after this without one.
constexpr unsigned k_menu_items_without_page_ms = 3000;
// After the page is ready: filled at once, the items held back the frame showing the caret by 20 to 45 ms.
constexpr unsigned k_menu_items_after_page_ms = 250;
}  // namespace

int CVTComposerViewController::pending_work() { return ComposerDraftSession::pending_work(); }

CVTComposerViewController::CVTComposerViewController(ComposerPageSettings settings) : settings_(std::move(settings)) {}

CVTComposerViewController::~CVTComposerViewController() {
    log_verbose("CVTComposerController deinit");
    if (editor_ && editor_->web_view_controller()) editor_->web_view_controller()->close();
    if (observer_token_ && draft_monitor) draft_monitor->remove_observer(observer_token_);
    draft_monitor.reset();
    if (window_ && window_controller_of(*window_) == this) set_window_controller(*window_, nullptr);
}

void CVTComposerViewController::attach_to_window(Gtk::Window& window) {
    window_ = &window;
    set_window_controller(window, this);
    install_window_actions(window);
    // One of the application's windows (the quit flow finds it), with the application's menu bar, whose send
    // items reach this composer's actions and whose thread commands find none here.
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (!application) return;
    application->add_window(window);
    if (auto model = application->get_menubar()) {
        menu_bar_.emplace(model);
        root_.prepend(menu_bar_->widget());
        // A menu closed from the keyboard gives it back to the field or page that had it, as in the main window.
        return_focus_after_menu_bar(window);
        menu_bar_->fill_before_use(window);
        // A page that never gets ready (one that failed to load) leaves the menus usable all the same.
        fill_menu_bar_later(k_menu_items_without_page_ms);
    }
}

void CVTComposerViewController::fill_menu_bar_later(unsigned delay_ms) {
    if (!menu_bar_ || menu_bar_->filled()) return;
    std::weak_ptr<CVTComposerViewController> weak = weak_from_this();
    Glib::signal_timeout().connect_once(
        [weak] {
            if (auto self = weak.lock(); self && self->menu_bar_) self->menu_bar_->fill();
        },
        delay_ms, Glib::PRIORITY_LOW);
}

void CVTComposerViewController::install_window_actions(Gtk::Window& window) {
    // The menu items carry their action type's raw value: the actions take (and ignore) it.
    actions_ = Gio::SimpleActionGroup::create();
    std::weak_ptr<CVTComposerViewController> weak = weak_from_this();
    for (auto [type, name] : window_send_items) {
        actions_->add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [weak, type](const Glib::VariantBase&) {
            auto self = weak.lock();
            if (!self || !self->session_ || self->closing_) return;
            switch (type) {
                case cvt_action_type::send_menu_message: return self->session_->composer_send(0);
                case cvt_action_type::send_menu_and_archive: return self->session_->composer_send(1);
                case cvt_action_type::send_menu_attach_files: return self->toolbar_->attach_files();
                default: return self->session_->save_draft_command();
            }
        });
    }
    // The formatting toolbar from the keyboard: its first control.
    actions_->add_action(toolbar_key_action, [weak] {
        auto self = weak.lock();
        if (self && self->toolbar_ && !self->closing_) self->toolbar_->view().child_focus(Gtk::DirectionType::TAB_FORWARD);
    });
    window.insert_action_group("win", actions_);
    // The items' keys, before the focused field or page sees them (none of them types anything).
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->set_name("composer-shortcuts");
    for (auto [type, name] : window_send_items) {
        auto info = CVTActionUtility::ui_info(type);
        auto accel = info ? CVTActionUtility::accelerator(info->key_equivalent, info->key_equivalent_modifier_mask) : "";
        if (accel.empty()) continue;
        auto shortcut = Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accel),
                                              Gtk::NamedAction::create(std::string("win.") + name));
        shortcut->set_arguments(Glib::Variant<Glib::ustring>::create(std::string(raw_value(type))));
        shortcuts->add_shortcut(shortcut);
    }
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(toolbar_key_accel),
                                                  Gtk::NamedAction::create(std::string("win.") + toolbar_key_action)));
    window.add_controller(shortcuts);
    update_window_actions();
}

void CVTComposerViewController::update_window_actions() {
    if (!actions_) return;
    bool live = session_ && !closing_;
    bool can_send = live && composer_message && composer_message->has_recipients();
    bool can_archive = can_send && composer_message->can_send_and_archive();
    for (auto [type, name] : window_send_items) {
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name));
        if (!action) continue;
        bool enabled = type == cvt_action_type::send_menu_message       ? can_send
                       : type == cvt_action_type::send_menu_and_archive ? can_archive
                                                                        : live;
        action->set_enabled(enabled);
    }
}

void CVTComposerViewController::composer_proxy_did_modify() {
    main_queue::run_or_async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->update_window_actions();
    });
}

void CVTComposerViewController::setup_view() {
    auto& view = this->view();
    root_.set_name("composer_root");
    header_slot_.set_name("composer_header_slot");
    header_slot_.set_margin_top(25);
    header_slot_.set_margin_start(30);
    header_slot_.set_margin_end(30);
    // The header keeps its rows' height: a child view that asks to expand must not take the editor's space.
    header_slot_.set_vexpand(false);
    header_slot_.set_valign(Gtk::Align::START);

    // The sender on the left, the send buttons on the right.
    top_row_.set_name("composer_top_row");
    sender_ = std::make_shared<CVTComposerSenderPopUpBtnViewController>();
    sender_->composer_sender_pop_up_delegatex = std::weak_ptr<CVTComposerSenderPopUpBtnViewControllerProtocol>(weak_from_this());
    auto& sender = sender_->view();
    sender.set_size_request(300, 30);
    sender.set_margin_start(-20);
    sender.set_halign(Gtk::Align::START);
    top_row_.append(sender);
    buttons_ = std::make_shared<CVTComposerButtonsViewController>();
    auto& buttons = buttons_->view();
    buttons.set_hexpand(true);
    buttons.set_halign(Gtk::Align::END);
    top_row_.append(buttons);
    header_slot_.append(top_row_);

    recipients_ = std::make_unique<CVTComposerRecipientsViewController>();
    recipients_->recipient_delegatex = std::weak_ptr<CVTComposerRecipientsViewControllerProtocol>(weak_from_this());
    header_slot_.append(*recipients_);
    root_.append(header_slot_);

    settings_.dark = is_dark_mode();
    settings_.show_error = [this](const CVTError& error) { show_error(error); };
    editor_ = std::make_shared<CVTComposerEditorViewController>(settings_);
    editor_->composer_editor_delegatex = weak_from_this();
    editor_->view().set_margin_top(10);
    root_.append(editor_->view());
    // The menus take their items once the caret has had its frame, or sooner when the user goes to the bar.
    editor_->web_view_controller()->on_page_ready = [weak = std::weak_ptr<CVTComposerViewController>(weak_from_this())] {
        if (auto self = weak.lock()) self->fill_menu_bar_later(k_menu_items_after_page_ms);
    };
    std::weak_ptr<CVTComposerEditorViewController> editor = editor_;
    install_composer_focus_keys(recipients_->subject_recipients.field_subject, editor_->web_view_controller()->view(), [editor] {
        if (auto alive = editor.lock()) alive->web_view_controller()->focus_body();
    });

    toolbar_ = std::make_shared<CVTComposerEditorToolbarViewController>();
    toolbar_->composer_editor_toolbar_delegatex = std::weak_ptr<CVTComposerEditorToolbarViewControllerProtocol>(weak_from_this());
    toolbar_->view().set_hexpand(true);
    editor_->toolbar_slot().append(toolbar_->view());
    std::weak_ptr<CVTComposerEditorToolbarViewController> toolbar = toolbar_;
    editor_->on_selection_changed = [toolbar](const nlohmann::json& state) {
        if (auto alive = toolbar.lock()) alive->apply_selection_state(state);
    };
    editor_->on_focus_changed = [toolbar](bool focused) {
        if (auto alive = toolbar.lock()) alive->set_buttons_enabled(focused);
    };

    attachment_slot_.set_name("composer_attachment_slot");
    attachment_slot_.set_size_request(-1, static_cast<int>(CVTComposerAttachmentViewController::collapsed_height));
    attachment_slot_.set_margin_start(20);
    attachment_slot_.set_margin_end(20);
    attachment_slot_.set_margin_bottom(10);
    attachments_ = std::make_shared<CVTComposerAttachmentViewController>();
    attachments_->composer_attachment_delegatex = std::weak_ptr<CVTComposerAttachmentViewControllerProtocol>(weak_from_this());
    attachments_->view().set_hexpand(true);
    attachment_slot_.append(attachments_->view());
    root_.append(attachment_slot_);

    // The content simply fills the view, so the window's minimum is the content's own (fields, toolbar, strip
    // and a little body): a constraint layout would report the view's present size as its minimum.
    view.set_layout_manager(Gtk::BinLayout::create());
    view.add_subview(root_);
}

void CVTComposerViewController::appearance_changed() {
    // The composer draws on the window's own background in dark mode, on white in light mode.
    if (dark_mode) root_.remove_css_class("view");
    else root_.add_css_class("view");
}

void CVTComposerViewController::recipients_height_changed(double height) {
    if (recipients_) recipients_->set_size_request(-1, static_cast<int>(height));
}

void CVTComposerViewController::attachments_height_changed(double height) {
    attachment_slot_.set_size_request(-1, static_cast<int>(height));
}

void CVTComposerViewController::run_editor_command(std::string_view command, nlohmann::json arguments,
                                                   std::function<void()> completion) {
    auto known = editor_command_from_raw(command);
    if (!known) return log_warn("run_editor_command unknown " + std::string(command));
    if (*known == editor_command::attach_file || *known == editor_command::insert_image) {
        // The editor hands the files to this controller's strip at once.
        editor_->run_editor_command(*known, std::move(arguments));
        if (completion) completion();
        return;
    }
    editor_->run_editor_command(*known, std::move(arguments),
                                [completion = std::move(completion)](const nlohmann::json&, const std::optional<CVTError>&) {
                                    if (completion) completion();
                                });
}

void CVTComposerViewController::change_sender_signature(const std::shared_ptr<CVTAccount>& account,
                                                        std::function<void(std::optional<CVTError>)> completion) {
    auto web = editor_ ? editor_->web_view_controller() : nullptr;
    if (!web || !account || !composer_message) {
        if (completion) main_queue::async([completion] { completion(CVTError(draft_error::missing_composer_message)); });
        return;
    }
    // The account's default signature, drawn for this message's kind (empty when it uses none).
    auto bag = CVTComposerContentBag::init_sender(account, nullptr);
    bag.composer_typex = composer_message->type;
    bag.composer_stylex = composer_message->style;
    std::string html = CVTDraftSignatureUtility::signature_div(bag);
    // Its images show from this composer's folder, as the first signature's do.
    if (bag.signature && account->useSignature() > 0 && composer_message->composer_folder) {
        html = CVTComposerProxyMessageUtility::signature_into_folder(std::move(html), *bag.signature,
                                                                     *composer_message->composer_folder);
    }
    web->change_signature_html(html, [completion = std::move(completion)](const std::optional<CVTError>& error) {
        if (completion) completion(error);
    });
}

void CVTComposerViewController::editor_did_change_sender(const std::shared_ptr<CVTAccount>& account) {
    if (session_) session_->editor_did_change_sender(account);
}

bool CVTComposerViewController::create_composer_message(const std::shared_ptr<CVTLocalMessage>& draft) {
    view();
    std::weak_ptr<CVTComposerViewController> weak = weak_from_this();
    ComposerSessionWindow calls;
    auto finish = [weak] {
        if (auto self = weak.lock()) self->close_now();
    };
    if (window_) calls = ComposerSessionWindow::of(*window_, finish);
    else calls.finish_close = finish;
    calls.close_suggestions = [weak] {
        if (auto self = weak.lock(); self && self->recipients_) self->recipients_->close_suggestions();
    };
    calls.read_editor = [weak](std::function<void(bool)> completion) {
        auto self = weak.lock();
        auto web = self && self->editor_ ? self->editor_->web_view_controller() : nullptr;
        if (!web) return completion(false);
        web->read_back_now(std::move(completion));
    };
    try {
        auto store = os::ObjectStore::default_store();
        if (!draft || !store) throw CVTError(draft_error::missing_draft);
        auto main_draft = store->main_context().fetch_existing<CVTLocalMessage>(draft->object_id());
        if (!main_draft) throw CVTError(draft_error::missing_draft);
        session_ = ComposerDraftSession::open(main_draft, std::move(calls),
                                              is_dark_mode() ? composer_appearance::dark : composer_appearance::light);
    } catch (const CVTError& error) {
        log_error("create_composer_message " + error.text());
        show_composer_open_failure(error);
        return false;
    } catch (const std::exception& e) {
        log_error(std::string("create_composer_message ") + e.what());
        show_composer_open_failure(e);
        return false;
    }
    // The draft operations this controller runs itself share the session's queue and monitor.
    composer_queue = session_->composer_queue;
    draft_monitor = session_->draft_monitor;
    buttons_->composer_buttons_delegatex = session_;
    set_composer_message(session_->composer_message);
    composer_message->listeners().add(shared_from_this());
    update_window_actions();
    session_->start();
    if (composer_message->type == composer_type::editor) CVTComposerDraftOperations<CVTComposerViewController>::find_gmail_draft(shared_from_this());
    return true;
}

void CVTComposerViewController::set_composer_message(const std::shared_ptr<CVTComposerProxyMessage>& message) {
    view();
    composer_message = message;
    sender_->set_composer_message(message);
    buttons_->set_composer_message(message);
    recipients_->load_message(message);
    toolbar_->set_composer_message(message);
    editor_->set_composer_message(message);
    attachments_->set_composer_message(message);
}

void CVTComposerViewController::remove_draft_monitor() {
    auto remove = [this] {
        if (draft_monitor && observer_token_) draft_monitor->remove_observer(observer_token_);
        observer_token_ = 0;
        draft_monitor.reset();
    };
    if (main_queue::is_main_thread()) return remove();
    // Off the main thread the caller waits until the main queue has done it.
    std::promise<void> done;
    main_queue::async([&] {
        remove();
        done.set_value();
    });
    done.get_future().wait();
}

std::optional<fs::path> CVTComposerViewController::add_inline_attachment(const fs::path& file) {
    if (!composer_message) return std::nullopt;
    return attachments_->add_internal_attachment(file);
}

void CVTComposerViewController::add_attachment(const fs::path& file) {
    if (composer_message) attachments_->add_external_attachment(file);
}

void CVTComposerViewController::show_error(const CVTError& error) { CVTErrorUtility::show_error(error, window_); }

void CVTComposerViewController::window_should_close() {
    if (closing_) return;
    // Without a message there is nothing to save: the window goes at once.
    if (!session_) return close_now();
    session_->window_should_close();
}

bool CVTComposerViewController::close_saving_draft() {
    if (!session_) {
        window_should_close();
        return true;
    }
    // The session counts the save and its upload as pending work, and lives until they are handed on.
    session_->force_closing = true;
    session_->window_should_close();
    return true;
}

void CVTComposerViewController::close_now() {
    if (closing_) return;
    closing_ = true;
    update_window_actions();
    if (composer_message) composer_message->listeners().remove(shared_from_this());
    if (session_) session_->clean_composer();
    if (recipients_) recipients_->close_suggestions();
    if (editor_ && editor_->web_view_controller()) editor_->web_view_controller()->close();
    if (finish_close) finish_close(true);
}

}  // namespace vantor
