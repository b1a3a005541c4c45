/*
 * Lays out the editor area and passes calls both ways between the composer and the page's
 * controller. Commands go down, with files and images turned aside to the delegate; selection,
 * focus and dropped files come back up through the callbacks or the delegate. The page's
 * controller is made on first use, so the object must already be owned by a shared_ptr by then.
 * Both delegates are weak, and a missing one makes its request do nothing.
 */
#include "CVTComposerEditorViewController.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"

namespace fs = std::filesystem;

namespace vantor {

CVTComposerEditorViewController::CVTComposerEditorViewController(ComposerPageSettings settings)
    : settings_(std::move(settings)) {
    root_.set_hexpand(true);
    root_.set_vexpand(true);
    toolbar_slot_.set_size_request(-1, 30);
    toolbar_slot_.set_name("composer_toolbar_slot");
    // Zero opacity hides the line but keeps its space in the layout, which hiding the widget would
    // not.
    separator_.set_opacity(0);
    root_.append(toolbar_slot_);
    root_.append(separator_);
}

const std::shared_ptr<CVTComposerEditorWebViewController>& CVTComposerEditorViewController::web_view_controller() {
    if (!web_view_controller_) {
        web_view_controller_ = std::make_shared<CVTComposerEditorWebViewController>(settings_);
        // This cannot move to the constructor: weak_from_this is empty until a shared_ptr owns the
        // object, and the page's reports would reach nobody.
        web_view_controller_->compose_editor_web_delegatex = weak_from_this();
        root_.append(web_view_controller_->view());
    }
    return web_view_controller_;
}

void CVTComposerEditorViewController::set_composer_message(const std::shared_ptr<CVTComposerMessageProtocol>& message) {
    composer_message = message;
    // The first message also creates the page's controller. A null message is passed on as well,
    // and the controller then loads nothing.
    web_view_controller()->load_composer_message(message);
}

// The completion is handed on only with commands that go to the page; the two handled here return
// without calling it.
void CVTComposerEditorViewController::run_editor_command(editor_command command, nlohmann::json arguments,
                                                         CVTComposerMacEditorJavascriptManager::CommandCompletion completion) {
    if (command == editor_command::attach_file) {
        auto files = arguments.is_object() ? arguments.value("attach_file", nlohmann::json()) : nlohmann::json();
        // A missing key yields null and ends here. In a list such as ["/tmp/a.pdf", 7] the path is
        // added and the number skipped.
        if (!files.is_array()) return;
        for (const auto& file : files)
            if (file.is_string()) add_attachment_file(file.get<std::string>());
        return;
    }
    if (command == editor_command::insert_image) {
        auto file = arguments.is_object() ? arguments.value("insert_image", nlohmann::json()) : nlohmann::json();
        if (!file.is_string()) return;
        auto copy = inline_image_for_file(file.get<std::string>());
        // Without a copy the page can show, nothing is inserted, so no broken image lands in the
        // text.
        if (!copy) return;
        web_view_controller()->insert_html_at_caret(CVTComposerWKWebView::inline_image_html(*copy));
        return;
    }
    web_view_controller()->execute_command(command, std::move(arguments), std::move(completion));
}

void CVTComposerEditorViewController::selection_changed(const nlohmann::json& state) {
    if (on_selection_changed) on_selection_changed(state);
}

void CVTComposerEditorViewController::editor_focus_changed(bool focused) {
    if (!on_focus_changed) return;
    // Gaining focus is reported at once; only a loss has to wait.
    if (focused) return on_focus_changed(true);
    // Judged once the window has settled on its new focus. A window that only went to the background keeps the
    // page as its focus, and the toolbar's own buttons and pop-ups act on the page: the toolbar stays as it is
    // for both. Anything else (a recipient row, the subject) takes it off.
    main_queue::async([weak = weak_from_this()] {
        // The controller or its callback may have gone between queuing and running, so both are
        // checked again.
        auto self = weak.lock();
        if (!self || !self->on_focus_changed) return;
        auto* window = dynamic_cast<Gtk::Window*>(self->root_.get_root());
        auto* focus = window ? window->get_focus() : nullptr;
        // A widget is not its own ancestor, so the area itself is compared separately. No focus at
        // all counts as outside.
        auto inside = [focus](Gtk::Widget& area) { return focus && (focus == &area || focus->is_ancestor(area)); };
        const auto& web = self->web_view_controller_ ? self->web_view_controller_->composer_wk_view() : nullptr;
        if ((web && inside(web->widget())) || inside(self->toolbar_slot_)) return;
        self->on_focus_changed(false);
    });
}

std::optional<fs::path> CVTComposerEditorViewController::inline_image_for_file(const fs::path& file) {
    auto delegate = composer_editor_delegatex.lock();
    return delegate ? delegate->add_inline_attachment(file) : std::nullopt;
}

void CVTComposerEditorViewController::add_attachment_file(const fs::path& file) {
    if (auto delegate = composer_editor_delegatex.lock()) delegate->add_attachment(file);
}

}  // namespace vantor
