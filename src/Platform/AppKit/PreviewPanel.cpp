/*
 * Runs one preview window over a list that a data source supplies. A controller found among a
 * widget's parents takes the panel over; a reload then asks the source for its count, clamps the
 * index and rebuilds the window's child, and a change of index goes through the same rebuild.
 * Count and index are kept between reloads, so a source whose list changed needs a reload before
 * the arrow keys see it. Source, delegate and controller are held weakly and locked at each use,
 * so any of them may disappear while the window is open.
 */
#include "PreviewPanel.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
constexpr const char* controller_key = "vantor-preview-controller";

using ControllerRef = std::weak_ptr<PreviewPanelController>;

// GObject runs this when the key is set again or the widget is finalized, so the heap-allocated
// weak pointer goes with its entry.
void delete_controller_ref(gpointer data) { delete static_cast<ControllerRef*>(data); }

// Shift and the lock keys do not count: Shift+Left still moves between items, Ctrl+Left does not.
bool has_command_modifier(Gdk::ModifierType modifiers) {
    auto command = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                   Gdk::ModifierType::META_MASK;
    return (modifiers & command) != Gdk::ModifierType{};
}
}  // namespace

void attach_preview_controller(Gtk::Widget& responder, std::weak_ptr<PreviewPanelController> controller) {
    // Null data removes the entry, so an expired pointer detaches. Setting the key again first
    // frees the earlier reference through its destroy function.
    gpointer data = controller.expired() ? nullptr : new ControllerRef(std::move(controller));
    g_object_set_data_full(G_OBJECT(responder.gobj()), controller_key, data, data ? delete_controller_ref : nullptr);
}

// Null both for a widget with nothing attached and for one whose controller has died; the parent
// walk passes over either.
std::shared_ptr<PreviewPanelController> preview_controller_of(Gtk::Widget& responder) {
    auto* ref = static_cast<ControllerRef*>(g_object_get_data(G_OBJECT(responder.gobj()), controller_key));
    return ref ? ref->lock() : nullptr;
}

PreviewPanel* PreviewPanel::shared() {
    // GTK widgets need a display, so without one nothing is built. A panel that already exists is
    // returned without asking for the display.
    if (!shared_exists() && !gdk_display_get_default()) return nullptr;
    return &shared_object<PreviewPanel>([] { return std::shared_ptr<PreviewPanel>(new PreviewPanel()); });
}

bool PreviewPanel::shared_exists() { return existing_shared_object<PreviewPanel>() != nullptr; }

PreviewPanel::PreviewPanel() : open_with_(_("Open With…")) {
    window_.set_default_size(800, 600);
    // The close button only hides the window, so the same widgets serve the next time it is
    // presented.
    window_.set_hide_on_close(true);
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    header->set_title_widget(title_);
    open_with_.set_sensitive(false);
    open_with_.signal_clicked().connect([this] { choose_application(); });
    header->pack_end(open_with_);
    window_.set_titlebar(*header);
    window_.set_child(empty_);

    // Capture phase: the panel's keys win over the text view's cursor keys.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The false connects ahead of the default handler, which lets a true result stop the key
    // before it reaches the content.
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType modifiers) { return handle_key({keyval, modifiers}); }, false);
    window_.add_controller(keys);
}

void PreviewPanel::set_data_source(std::weak_ptr<PreviewPanelDataSource> data_source) {
    data_source_ = std::move(data_source);
}

void PreviewPanel::set_delegate(std::weak_ptr<PreviewPanelDelegate> delegate) { delegate_ = std::move(delegate); }

void PreviewPanel::update_controller(Gtk::Widget& from) {
    // A controller that refuses does not end the walk; its parents are still asked.
    for (Gtk::Widget* widget = &from; widget; widget = widget->get_parent()) {
        auto controller = preview_controller_of(*widget);
        if (controller && controller->accepts_preview_panel_control(*this)) {
            take_control(controller);
            return;
        }
    }
}

void PreviewPanel::take_control(const std::shared_ptr<PreviewPanelController>& controller) {
    auto previous = controller_.lock();
    if (previous == controller) return;
    // The old controller ends before the new one begins, so whatever it clears on the panel cannot
    // undo what the new one sets. While it ends, current_controller() still returns it.
    if (previous) previous->end_preview_panel_control(*this);
    controller_ = controller;
    if (controller) controller->begin_preview_panel_control(*this);
}

void PreviewPanel::reload_data(std::optional<std::size_t> index) {
    auto source = data_source();
    count_ = source ? source->number_of_preview_items(*this) : 0;
    if (index) index_ = *index;
    // With 3 items an index of 5 becomes 2. The test for zero keeps the unsigned count_ - 1 from
    // wrapping on an empty list.
    if (index_ >= count_) index_ = count_ > 0 ? count_ - 1 : 0;
    show_item();
}

void PreviewPanel::set_current_index(std::size_t index) {
    // Out-of-range indexes are ignored, not clamped. The Right key relies on it: at index 2 of 3
    // it asks for 3 and nothing moves.
    if (index >= count_ || index == index_) return;
    index_ = index;
    show_item();
}

void PreviewPanel::show_item() {
    auto source = data_source();
    item_ = source && count_ > 0 ? source->preview_item_at(*this, index_) : std::nullopt;
    if (!item_) {
        kind_ = preview_content_kind::none;
        // empty_ is a member, not a managed widget, so it survives being swapped out and can be
        // put back any number of times.
        set_content(empty_);
        title_.set_text("");
        open_with_.set_sensitive(false);
        return;
    }
    auto content = make_preview_content(item_->path, item_->title, item_->size);
    kind_ = content.kind;
    set_content(*content.widget);
    std::string title = item_->title.empty() ? item_->path.filename().string() : item_->title;
    // Positions are shown from one: index 1 of 3 items adds "(2 of 3)". A single item gets no
    // counter.
    if (count_ > 1) title += format_text(" (%s of %s)", {std::to_string(index_ + 1), std::to_string(count_)});
    title_.set_text(title);
    window_.set_title(title);
    std::error_code ec;
    // The error_code overload does not throw; a folder or a missing file just leaves the button
    // disabled.
    open_with_.set_sensitive(std::filesystem::is_regular_file(item_->path, ec));
}

void PreviewPanel::set_content(Gtk::Widget& content) {
    // GTK keeps a focus widget taken out of the window as the window's focus, and the keys that follow go to
    // it, outside the window: the focus moves from the old content to the new one.
    bool had_focus = window_.get_focus() != nullptr;
    // Must come before set_child, while the old content is still inside the window, and after
    // had_focus is read, since it clears what that reads.
    window_.unset_focus();
    window_.set_child(content);
    if (had_focus) content.child_focus(Gtk::DirectionType::TAB_FORWARD);
}

void PreviewPanel::make_key_and_order_front() { window_.present(); }

void PreviewPanel::close() {
    if (chooser_) chooser_->hide();
    window_.hide();
}

bool PreviewPanel::is_visible() const { return window_.get_visible(); }

bool PreviewPanel::handle_key(const PreviewPanelKey& key) {
    // The locked pointer keeps the delegate alive through the call, even if handling the key drops
    // its last other owner.
    if (auto handler = delegate(); handler && handler->preview_panel_handle_key(*this, key)) return true;
    return handle_own_key(key);
}

bool PreviewPanel::handle_own_key(const PreviewPanelKey& key) {
    if (has_command_modifier(key.modifiers)) return false;
    switch (key.keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            // With fewer than two items the arrows stay with the content, such as a text cursor.
            // With more they are consumed even at either end of the list, so the cursor never
            // takes over there.
            if (count_ < 2) return false;
            if (index_ > 0) set_current_index(index_ - 1);
            return true;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            if (count_ < 2) return false;
            set_current_index(index_ + 1);
            return true;
        case GDK_KEY_space:
        case GDK_KEY_Escape:
            close();
            return true;
        default:
            return false;
    }
}

void PreviewPanel::choose_application() {
    if (!item_) return;
    auto file = Gio::File::create_for_path(item_->path.string());
    chooser_ = std::make_unique<Gtk::AppChooserDialog>(file, window_);
    chooser_->set_modal(true);
    // The handler holds its own file reference, so the launch uses the file the dialog was opened
    // for even if item_ has changed since.
    chooser_->signal_response().connect([this, file](int response) {
        // Any response but OK leaves this null, and the dialog closes without launching anything.
        auto application = response == Gtk::ResponseType::OK ? chooser_->get_app_info() : nullptr;
        chooser_->hide();
        if (application) {
            try {
                application->launch(file);
            } catch (const Glib::Error& e) {
                log_warn("preview_open_with " + std::string(e.what()));
            }
        }
        // The dialog cannot go inside its own signal.
        main_queue::async([this] { chooser_.reset(); });
    });
    chooser_->show();
}

}  // namespace vantor
