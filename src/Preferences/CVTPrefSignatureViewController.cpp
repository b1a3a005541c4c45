/*
 * Shows the chosen sender's default signature in the composer's editor and writes the edits back
 * to the local record. A switch of sender passes through store_choice, which asks confirm_leave
 * before the choice is stored, and choose_account_changed then loads the new signature. The loaded
 * model sits in composer_message, shared by the editor, the toolbar and the save step. Its
 * modified flag decides whether there is anything to save or to ask about. Saves run through
 * op_queue on a copy of the model, and their results come back on the main queue.
 */
#include "CVTPrefSignatureViewController.h"

#include "Composer/Bridge/EditorCommand.h"
#include "Composer/Toolbar/ComposerStyle.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Signatures/CVTSignatureProxySender.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {

// The signature editor's page sits in a light grey one-point frame.
constexpr const char* signature_editor_css = ".cvt-signature-editor { border: 1px solid #d3d3d3; }";

}  // namespace

// ---- the sender pop-up

CVTPrefSignatureChooseAccountViewController::CVTPrefSignatureChooseAccountViewController() {
    pref_choose_account_key = "pref_signature_account_key";
}

std::vector<std::shared_ptr<CVTAccount>> CVTPrefSignatureChooseAccountViewController::monitor_query() const {
    return sender_accounts();
}

// The base class goes first, so shown_ records whatever entry it leaves selected. With nothing
// selected shown_ becomes 0, not empty.
void CVTPrefSignatureChooseAccountViewController::post_load_interface() {
    CVTPrefChooseAccountViewController::post_load_interface();
    shown_ = pop_up_button().selected().value_or(0);
}

// The pop-up has already moved when this runs, so a refusal has to move it back. With shown_ at 0
// and entry 2 picked, chosen is 2: on yes shown_ becomes 2 and the choice is stored, on no entry 0
// is selected again and nothing is stored.
void CVTPrefSignatureChooseAccountViewController::store_choice(const CVTPrefMenuItem& item) {
    auto chosen = pop_up_button().selected();
    // The sender shown already: its edits stay as they are.
    if (chosen == shown_) return;
    if (!confirm_leave) {
        shown_ = chosen;
        return CVTPrefChooseAccountViewController::store_choice(item);
    }
    // The answer can come after this object is gone. The token expires together with alive_, and
    // it is tested before the raw `this` is used.
    std::weak_ptr<bool> alive = alive_;
    confirm_leave([this, alive, item, chosen](bool proceed) {
        if (alive.expired()) return;
        if (!proceed) return pop_up_button().select(shown_);
        // Set before select(), so that if selecting leads back into store_choice, the comparison
        // with shown_ ends it there instead of asking again.
        shown_ = chosen;
        pop_up_button().select(chosen);
        CVTPrefChooseAccountViewController::store_choice(item);
    });
}

// ---- the pane

CVTPrefSignatureViewController::CVTPrefSignatureViewController() {
    preferred_width = 500;
    preferred_height = 400;
}

CVTPrefSignatureViewController::~CVTPrefSignatureViewController() {
    // Answers the page may still give find the editor closed.
    if (signature_editor_controller && signature_editor_controller->web_view_controller())
        signature_editor_controller->web_view_controller()->close();
}

// The order matters: the chooser comes first because load_signature reads its account, and the
// editor and toolbar must exist before a model is handed to them. The pane must already be owned
// by a shared_ptr, or the weak pointer taken here is empty.
void CVTPrefSignatureViewController::setup_view() {
    auto& root = view();
    root.set_size_request(preferred_width, preferred_height);
    // The pane owns the controllers that keep these callbacks. A strong pointer in them would form
    // a cycle and the pane would never be destroyed.
    std::weak_ptr<CVTPrefSignatureViewController> weak = weak_from_this();

    choose_account_controller = std::make_shared<CVTPrefSignatureChooseAccountViewController>();
    child_view_controllers.push_back(choose_account_controller);
    add_pref_chooser_row(root, choose_account_controller->view());

    auto settings = ComposerPageSettings::standard();
    settings.dark = is_dark_mode();
    settings.show_error = [weak](const CVTError& error) {
        if (auto self = weak.lock()) self->show_error(error);
    };
    signature_editor_controller = std::make_shared<CVTComposerEditorViewController>(std::move(settings));
    toolbar_controller = std::make_shared<CVTComposerEditorToolbarViewController>();
    child_view_controllers.push_back(toolbar_controller);
    toolbar_controller->view().set_hexpand(true);
    signature_editor_controller->toolbar_slot().append(toolbar_controller->view());
    signature_editor_controller->on_selection_changed = [weak](const nlohmann::json& state) {
        if (auto self = weak.lock()) self->toolbar_controller->apply_selection_state(state);
    };
    add_composer_style(signature_editor_css);
    signature_editor_controller->web_view_controller()->view().add_css_class("cvt-signature-editor");
    auto& editor = signature_editor_controller->view();
    root.add_subview(editor);
    pin_left_to_superview(editor, 20);
    pin_right_to_superview(editor, 20);
    pin_top_to_superview(editor, 50);
    pin_bottom_to_superview(editor, 50);

    btn_org_update_ = Gtk::make_managed<Gtk::Button>();
    btn_org_update_->set_name("signature_save");
    btn_org_update_->set_label(_("Save"));
    root.add_subview(*btn_org_update_);
    set_width(*btn_org_update_, 60);
    set_height(*btn_org_update_, 24);
    pin_right_to_superview(*btn_org_update_, 20);
    pin_bottom_to_superview(*btn_org_update_, 20);
    btn_org_update_->set_sensitive(false);
    btn_org_update_->signal_clicked().connect([this] { act_update_signature(); });
    btn_org_progress_ = Gtk::make_managed<Gtk::Spinner>();
    btn_org_progress_->set_visible(false);
    root.add_subview(*btn_org_progress_);
    pin_right_to_superview(*btn_org_progress_, 90);
    pin_center_y_to(*btn_org_progress_, *btn_org_update_);

    post_load_interface();
    // Loaded by hand, since the chooser gets its delegate only on the next line.
    load_signature();
    choose_account_controller->pref_choose_account_delegatex = weak;
    choose_account_controller->confirm_leave = [weak](std::function<void(bool)> answer) {
        if (auto self = weak.lock()) self->confirm_leave(std::move(answer));
        else answer(true);
    };
    signature_editor_controller->composer_editor_delegatex = weak;
    toolbar_controller->composer_editor_toolbar_delegatex = weak;
}

// Null until the view is loaded and sits in a window; get_root() gives null for a widget outside
// one, and the cast passes that on.
Gtk::Window* CVTPrefSignatureViewController::window() {
    return is_view_loaded() ? dynamic_cast<Gtk::Window*>(view().get_root()) : nullptr;
}

void CVTPrefSignatureViewController::show_error(const CVTError& error) { CVTErrorUtility::show_error(error, window()); }

std::shared_ptr<CVTSignatureProxySender> CVTPrefSignatureViewController::signature_model() const {
    return std::dynamic_pointer_cast<CVTSignatureProxySender>(composer_message);
}

void CVTPrefSignatureViewController::choose_account_changed(const std::shared_ptr<CVTAccount>&) { load_signature(); }

// The new model is built in a local, and composer_message, the toolbar and the editor take it only
// once nothing in the try block has failed. A missing account or signature therefore ends in the
// error sheet with the old model still in place.
void CVTPrefSignatureViewController::load_signature() {
    saving = false;
    std::shared_ptr<CVTSignatureProxySender> model;
    try {
        auto account = choose_account_controller->selected_account();
        if (!account) throw CVTError(data_error::missing_account);
        auto signature = CVTSignatureUtility::default_signature(*account);
        if (!signature) throw CVTError(data_error::missing_signature);
        model = CVTSignatureProxySenderUtility::create_signature_sender(
            signature, is_dark_mode() ? composer_appearance::dark : composer_appearance::light);
    } catch (const CVTError& error) {
        log_error("render_account_signature " + error.text());
        return show_error(error);
    } catch (const std::exception& e) {
        // An exception of another type is logged with its own text, but the user sees only the
        // generic error.
        log_error(std::string("render_account_signature ") + e.what());
        return show_error(CVTError(data_error::generic_error));
    }
    composer_message = model;
    model->listeners().add(shared_from_this());
    toolbar_controller->set_composer_message(model);
    signature_editor_controller->set_composer_message(model);
}

void CVTPrefSignatureViewController::composer_proxy_did_modify() { enable_save(); }

// GTK widgets belong to the main thread, so the button is changed from the main queue. The pane
// may be gone by then, hence the weak pointer.
void CVTPrefSignatureViewController::enable_save() {
    std::weak_ptr<CVTPrefSignatureViewController> weak = weak_from_this();
    main_queue::async([weak] {
        if (auto self = weak.lock(); self && self->btn_org_update_) self->btn_org_update_->set_sensitive(true);
    });
}

// With nothing modified, or while a save is running, done gets false before this returns.
// Otherwise it is called later, on the main queue, with the result of the save.
void CVTPrefSignatureViewController::act_update_signature(std::function<void(bool)> done) {
    // Holds done by reference, so it can be used only until done is moved into the end block
    // below.
    auto finish = [&done](bool saved) {
        if (done) done(saved);
    };
    auto model = signature_model();
    if (!model || !model->is_modified()) return finish(false);
    if (saving) {
        log_verbose("save_signature saving skip");
        return finish(false);
    }
    saving = true;
    // Cleared before the copy is taken, so an edit made while the save runs can mark the live
    // model again and confirm_leave still asks about it.
    model->set_modified(false);
    log_verbose("save_signature");
    set_spinner_running(*btn_org_progress_, true);
    // The save writes a copy: edits made meanwhile stay in the live model.
    auto op = std::make_shared<CVTSaveSignatureDataOperation>();
    op->signature_sender = model->copy(model);
    // Holds the pane strongly, so its widgets are still there when the result arrives. The model
    // is captured too, because composer_message may belong to another sender by then and a failure
    // must mark the model that was being saved. A null operation counts as a failure.
    op->end_block = [self = shared_from_this(), model, done = std::move(done)](const CVTBaseOperation::Ptr& finished) {
        auto error = finished ? finished->error() : std::optional<CVTError>(CVTError(data_error::generic_error));
        main_queue::async([self, model, error, done] {
            if (error) self->show_error(*error);
            set_spinner_running(*self->btn_org_progress_, false);
            self->saving = false;
            // A failed save leaves the edits unsaved: they stay marked, so Save can be pressed again.
            if (error) model->set_modified(true);
            else self->btn_org_update_->set_sensitive(false);
            // Called last, when saving and the modified flag are settled, because the callback may
            // go on to load another sender.
            if (done) done(!error);
        });
    };
    op_queue.add_operation(op);
}

// Without unsaved edits the answer is yes at once and no question appears. Otherwise it follows
// the button's index: 1 (Cancel) gives no, 2 (Don't Save) gives yes, and any other index saves
// first and passes on whether that worked. If an earlier save is still running the answer is no,
// so the sender stays.
void CVTPrefSignatureViewController::confirm_leave(std::function<void(bool)> answer) {
    auto model = signature_model();
    if (!model || !model->is_modified()) return answer(true);
    std::weak_ptr<CVTPrefSignatureViewController> weak = weak_from_this();
    show_alert(_("Do you want to save the changes to this signature?"), _("Your changes will be lost if you don't save them."),
               {_("Save"), _("Cancel"), _("Don't Save")}, window(), [weak, answer = std::move(answer)](int chosen) {
                   auto self = weak.lock();
                   if (!self) return answer(false);
                   if (chosen == 1) return answer(false);
                   if (chosen == 2) return answer(true);
                   // Saved first; a failed save keeps this sender and its edits.
                   self->act_update_signature([answer](bool saved) { answer(saved); });
               });
}

std::optional<fs::path> CVTPrefSignatureViewController::add_inline_attachment(const fs::path& file) {
    return add_inline_file(file);
}

// Gives a path only for a file that has joined the model's attachments; without a model, or when
// preparing the file fails, the result is empty and the list is unchanged.
std::optional<fs::path> CVTPrefSignatureViewController::add_inline_file(const fs::path& file) {
    auto model = signature_model();
    if (!model) return std::nullopt;
    auto attachment = CVTComposerProxyMessageUtility::prepare_attach(file, true, model->composer_folder);
    if (!attachment) {
        log_warn("prepare_attach signature");
        return std::nullopt;
    }
    model->attachments.push_back(*attachment);
    return attachment->local_url;
}

// An unknown command name, or a missing editor, returns without calling completion. Once the
// command is passed on, completion runs whether or not the editor reports an error, since both its
// result and its error are dropped here.
void CVTPrefSignatureViewController::run_editor_command(std::string_view command, nlohmann::json arguments,
                                                        std::function<void()> completion) {
    auto known = editor_command_from_raw(command);
    if (!known || !signature_editor_controller) return;
    signature_editor_controller->run_editor_command(
        *known, std::move(arguments), [completion = std::move(completion)](const nlohmann::json&, const std::optional<CVTError>&) {
            if (completion) completion();
        });
}

}  // namespace vantor
