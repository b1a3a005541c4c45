/*
 * Lists the labels of the chosen account and turns edits of a row into operations on a queue.
 * Choosing an account makes show_account watch that account's folders in the store; a change there
 * leads to reload_rows, which updates the rows where they stand or builds them anew. Edits take
 * the other way: handlers in the rows, the menus and the buttons queue operations, and the rows
 * follow when the watched list changes. folders_ and rows_ run in parallel, one index for both,
 * and reloading_ silences the row handlers while code changes the widgets. The pane must be owned
 * by a shared_ptr, because its callbacks take weak or shared pointers to it.
 */
#include "CVTPrefOrganizeViewController.h"

#include "Accounts/Palette/CVTGmailPalette.h"
#include "Accounts/ui/CVTGmailPaletteMenu.h"
#include "Core/Utilities/AsciiText.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTFolderQueryUtility.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Labels/CVTCRUDFoldersConnOperation.h"
#include "Sync/Labels/CVTChangeVisibilityFolderDataOperation.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

// One test decides the kind of a row for make_row, update_rows_in_place, menu_for_row and the
// remove button, so what a row offers and what its actions accept agree.
bool is_user_label(const CVTFolder& folder) { return CVTFolderUtility::is_user_label(folder); }

namespace {

// The account chooser of this pane, remembered under its own key.
class CVTPrefOrganizeChooseAccountViewController : public CVTPrefChooseAccountViewController {
public:
    CVTPrefOrganizeChooseAccountViewController() { pref_choose_account_key = "pref_organize_account_key"; }
};

// A 16 × 16 circle in the label's colour, light grey without one.
void paint_swatch(Gtk::DrawingArea& area, std::optional<RgbaColor> color) {
    // The colour is captured by value because drawing happens later and repeatedly. Setting a new
    // function replaces the earlier one, which is how update_rows_in_place recolours an existing
    // swatch.
    area.set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        RgbaColor fill = color.value_or(RgbaColor{0.83, 0.83, 0.83, 1.0});
        // The radius is half a pixel short of the edge: at 16 × 16 the centre is 8, 8 and the
        // radius 7.5, which keeps the rim inside the area.
        cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0 - 0.5, 0, 2 * M_PI);
        cr->set_source_rgba(fill.red, fill.green, fill.blue, fill.alpha);
        cr->fill();
        stroke_pref_circle(cr, width, height);
    });
}

Gtk::DrawingArea* color_swatch(std::optional<RgbaColor> color) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(16);
    area->set_content_height(16);
    paint_swatch(*area, color);
    return area;
}

// The palette, each item choosing that colour for the label through the pane's "organize.color".
Glib::RefPtr<Gio::MenuModel> palette_menu(const CVTFolder& folder) {
    return CVTGmailPaletteMenu::color_menu(folder.gmailLabelId().value_or(""), "organize.color", std::nullopt);
}

}  // namespace

CVTPrefOrganizeViewController::CVTPrefOrganizeViewController() {
    preferred_width = 500;
    preferred_height = 400;
}

CVTPrefOrganizeViewController::~CVTPrefOrganizeViewController() {
    // The observer is taken off while the monitor still exists. The popover was attached to the
    // list by hand with set_parent, so it has to be detached by hand too.
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
    if (row_menu_.get_parent()) row_menu_.unparent();
}

void CVTPrefOrganizeViewController::setup_view() {
    auto& root = view();
    root.set_size_request(preferred_width, preferred_height);

    // The group sits on the pane's root, where a menu opened from a row below finds
    // "organize.color" by walking up its parents. The pane owns the group, so the action holds the
    // pane weakly to avoid a cycle.
    actions_ = Gio::SimpleActionGroup::create();
    std::weak_ptr<CVTPrefOrganizeViewController> weak = weak_from_this();
    actions_->add_action_with_parameter(
        "color", Glib::VariantType("(ss)"), [weak](const Glib::VariantBase& value) {
            auto self = weak.lock();
            if (!self) return;
            // The pair is the label's id, then the colour. The id is looked up again when the item
            // is chosen, so a menu whose label has left the list meanwhile does nothing.
            auto pair = Glib::VariantBase::cast_dynamic<Glib::Variant<std::tuple<Glib::ustring, Glib::ustring>>>(value).get();
            if (auto folder = self->folder_with_label_id(std::get<0>(pair)))
                self->change_folder_color(folder, std::get<1>(pair));
        });
    root.insert_action_group("organize", actions_);

    choose_account_controller = std::make_shared<CVTPrefOrganizeChooseAccountViewController>();
    choose_account_controller->pref_choose_account_delegatex = weak;
    child_view_controllers.push_back(choose_account_controller);
    add_pref_chooser_row(root, choose_account_controller->view());

    list_ = add_pref_list(root, "organize_labels", 60, 50);
    list_->signal_selected_rows_changed().connect([this] { update_remove_button(); });
    row_menu_.set_parent(*list_);
    row_menu_.set_has_arrow(false);
    auto right_click = Gtk::GestureClick::create();
    right_click->set_button(GDK_BUTTON_SECONDARY);
    // Capture: ahead of the row's own widgets, so a right click on a label's name opens the row's menu too.
    right_click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler keeps a plain pointer to its own gesture; a counted one would make the gesture
    // own itself. Claiming the press stops it from reaching the row's widgets, and an unclaimed
    // press goes on to them.
    right_click->signal_pressed().connect([this, gesture = right_click.get()](int, double x, double y) {
        if (row_pressed(x, y)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    list_->add_controller(right_click);

    add_ = make_pref_icon_button("list-add-symbolic", _("New Label"));
    remove_ = make_pref_icon_button("list-remove-symbolic", _("Delete Label"));
    refresh_ = make_pref_icon_button("view-refresh-symbolic", _("Refresh Labels"));
    progress_ = Gtk::make_managed<Gtk::Spinner>();
    progress_->set_visible(false);
    for (auto* button : {add_, remove_, refresh_}) {
        root.add_subview(*button);
        set_width(*button, 30);
        set_height(*button, 24);
    }
    // The add button covers 20 to 50 from the left, so the remove button at 49 overlaps it by one
    // pixel and their edges join. On the right, refresh covers 20 to 50 and the spinner at 60
    // leaves a gap of 10.
    pin_left_to_superview(*add_, 20);
    pin_bottom_to_superview(*add_, 20);
    pin_left_to_superview(*remove_, 49);
    pin_center_y_to(*remove_, *add_);
    pin_right_to_superview(*refresh_, 20);
    pin_center_y_to(*refresh_, *add_);
    root.add_subview(*progress_);
    pin_right_to_superview(*progress_, 60);
    pin_center_y_to(*progress_, *add_);
    remove_->set_sensitive(false);
    add_->signal_clicked().connect([this] { act_add_folder(); });
    remove_->signal_clicked().connect([this] { act_remove_folder(); });
    refresh_->signal_clicked().connect([this] { act_refresh_folders(); });

    post_load_interface();
    // Comes last because it fills the list and sets the remove button, both of which must exist by
    // now.
    show_account(choose_account_controller->selected_account());
}

void CVTPrefOrganizeViewController::choose_account_changed(const std::shared_ptr<CVTAccount>& account) {
    show_account(account);
}

void CVTPrefOrganizeViewController::show_account(const std::shared_ptr<CVTAccount>& account) {
    // The old account's observer goes first, or changes in that account would keep reloading a
    // list that shows another one. A token of 0 stands for no observer.
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
    monitor_.reset();
    monitor_token_ = 0;
    account_ = account;
    // Without a store or an account the monitor stays null, which reload_rows reads as an empty
    // list; the rows of the previous account are then removed.
    if (auto store = os::ObjectStore::default_store(); store && account_) {
        monitor_ = store->monitor_list<CVTFolder>(
            CVTFolderQueryUtility::folders_clauses(account_->object_id(), folder_list::without_inbox));
        std::weak_ptr<CVTPrefOrganizeViewController> weak = weak_from_this();
        monitor_token_ = monitor_->add_observer([weak](const os::ListChange&) {
            if (auto self = weak.lock()) self->reload_rows();
        });
    }
    reload_rows();
}

namespace {
// Gives an empty pointer when the list is in no scrolled window; callers then leave the scroll
// position alone.
Glib::RefPtr<Gtk::Adjustment> list_scroll(Gtk::ListBox& list) {
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(list.get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    return scroll ? scroll->get_vadjustment() : Glib::RefPtr<Gtk::Adjustment>();
}
}  // namespace

// Restores a scroll position, brings a row into view, or both, once the layout is ready.
// reload_rows passes the old position, select_folder_with_label_id passes a row.
void CVTPrefOrganizeViewController::settle_scroll(std::optional<double> value, Gtk::ListBoxRow* row) {
    auto adjustment = list_scroll(*list_);
    if (!adjustment) return;
    // One request is pending at a time, and a later one replaces it. When a rebuild is followed at
    // once by a pending selection, the new label's row wins over the old scroll position.
    if (settle_tick_) list_->remove_tick_callback(settle_tick_);
    // Rows made anew have no place until the next layout: the position is set at the next frame, and a row
    // asked for is brought into view once it has its place.
    auto frames = std::make_shared<int>(0);
    // The list may outlive the pane for a moment, or the pane the list: the callback holds neither.
    std::weak_ptr<CVTPrefOrganizeViewController> weak = weak_from_this();
    settle_tick_ = list_->add_tick_callback([weak, adjustment, value, row, frames](const Glib::RefPtr<Gdk::FrameClock>&) {
        auto self = weak.lock();
        if (!self) return false;
        // The position is limited to what the list can now show: a saved 500 in a list of 600 with
        // a page of 200 becomes 400.
        auto* list = self->list_;
        // Once, at the first frame: later frames belong to whoever scrolls.
        if (value && *frames == 0) adjustment->set_value(std::min(*value, adjustment->get_upper() - adjustment->get_page_size()));
        // A row counts as placed once it has a height and its top can be expressed in the list's
        // coordinates; before that its position means nothing.
        graphene_point_t top{0, 0}, at{};
        const bool placed = row && row->get_height() > 0 &&
                            gtk_widget_compute_point(GTK_WIDGET(row->gobj()), GTK_WIDGET(list->gobj()), &top, &at);
        if (placed) {
            // Scrolls by the least that shows the row. With the view at 100 and a page of 200, a
            // row at 320 of height 30 ends at 350, past 300, so the view moves to 150. A row
            // already inside leaves it unmoved.
            const double page = adjustment->get_page_size();
            if (at.y < adjustment->get_value()) adjustment->set_value(at.y);
            else if (at.y + row->get_height() > adjustment->get_value() + page)
                adjustment->set_value(at.y + row->get_height() - page);
        }
        // Waits for a row without a place for at most 60 frames, about a second on a 60 Hz
        // display, so a list that is not shown does not keep the callback running.
        if (row && !placed && ++*frames < 60) return true;
        // Returning false ends the callback, so its id is cleared here; otherwise the next
        // settle_scroll would try to remove one that is gone.
        self->settle_tick_ = 0;
        return false;
    });
}

// Works in two passes: the first only compares, the second writes. A false answer therefore leaves
// rows_ and folders_ untouched, and reload_rows can still read the old selection from them before
// it rebuilds.
bool CVTPrefOrganizeViewController::update_rows_in_place(const std::vector<std::shared_ptr<CVTFolder>>& folders) {
    if (folders.size() != folders_.size()) return false;
    for (size_t i = 0; i < folders.size(); ++i) {
        // Compares position by position, so the same labels in another order are refused. So is a
        // label that changed kind, since a user's label has an entry and a colour well where
        // others have a plain label and an icon.
        if (folders[i]->object_id() != folders_[i]->object_id() ||
            is_user_label(*folders[i]) != (rows_[i].name != nullptr))
            return false;
    }
    // set_active below emits the toggled signal, whose handler would take the new tick for the
    // user's and queue a visibility change.
    reloading_ = true;
    for (size_t i = 0; i < folders.size(); ++i) {
        const auto& folder = folders[i];
        auto& row = rows_[i];
        folders_[i] = folder;
        row.show->set_active(folder->folder_visible() == 1);
        auto* entry = dynamic_cast<Gtk::Widget*>(row.name);
        // While a name is edited, the keyboard focus sits in a text widget inside the entry, so
        // the entry's focus child is checked as well as the entry. Text being typed is not
        // overwritten by a change from the store.
        const bool editing = entry && (entry->has_focus() || gtk_widget_get_focus_child(entry->gobj()));
        if (row.name && !editing) {
            auto name = CVTFolderUtility::folder_name(folder.get());
            if (std::string(row.name->get_text()) != name) row.name->set_text(name);
        }
        // The well's menu names the label only; its swatch is drawn anew in the label's colour.
        if (auto* swatch = row.well ? dynamic_cast<Gtk::DrawingArea*>(row.well->get_child()) : nullptr)
            paint_swatch(*swatch, CVTFolderUtility::shown_color(folder.get()));
    }
    reloading_ = false;
    return true;
}

void CVTPrefOrganizeViewController::reload_rows() {
    // An account may be shown before setup_view has made the list; there is nothing to fill until
    // then.
    if (!list_) return;
    auto folders = monitor_ ? monitor_->objects() : std::vector<std::shared_ptr<CVTFolder>>{};
    // The same labels in the same order: the rows take the changes where they stand, so the list, the focus
    // and what lies under the pointer stay as they were after a tick, a rename or a colour.
    if (update_rows_in_place(folders)) {
        if (pending_selection_) select_folder_with_label_id(*pending_selection_);
        update_remove_button();
        return;
    }
    // The selection is kept by object id, because the index may belong to another label
    // afterwards. It has to be read before folders_ is replaced, as selected_folder looks the
    // row's index up there.
    std::optional<os::ObjectID> selected;
    if (auto folder = selected_folder()) selected = folder->object_id();
    // The list stays where the user left it: a tick or a rename reloads the rows under the pointer.
    std::optional<double> scrolled;
    if (auto adjustment = list_scroll(*list_)) scrolled = adjustment->get_value();
    // Taking out a row whose name has the focus can make that name lose it, and its leave handler
    // would then ask for a rename. The flag covers the whole rebuild.
    reloading_ = true;
    while (auto* row = list_->get_row_at_index(0)) list_->remove(*row);
    rows_.clear();
    folders_ = std::move(folders);
    for (const auto& folder : folders_) {
        rows_.push_back(make_row(folder));
        list_->append(*rows_.back().row);
        if (selected && folder->object_id() == *selected) list_->select_row(*rows_.back().row);
    }
    reloading_ = false;
    settle_scroll(scrolled, nullptr);
    // Runs after folders_ and rows_ are filled, since it searches both. If the label is still not
    // there, the request simply stays pending for the next reload.
    if (pending_selection_) select_folder_with_label_id(*pending_selection_);
    update_remove_button();
}

// Builds the widgets of one label and connects them to the pane. A user's label gets a colour menu
// and an editable name, others an icon and dimmed text; both get the sidebar tick. row.name is set
// only for the first kind, which update_rows_in_place relies on to tell them apart.
CVTPrefOrganizeViewController::Row CVTPrefOrganizeViewController::make_row(const std::shared_ptr<CVTFolder>& folder) {
    Row row;
    row.row = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    box->set_margin_start(10);
    box->set_margin_end(10);
    box->set_margin_top(2);
    box->set_margin_bottom(2);
    const bool user = is_user_label(*folder);
    if (user) {
        row.well = Gtk::make_managed<Gtk::MenuButton>();
        row.well->set_child(*color_swatch(CVTFolderUtility::shown_color(folder.get())));
        row.well->set_has_frame(false);
        row.well->set_tooltip_text(_("Label Colour"));
        row.well->set_menu_model(palette_menu(*folder));
        box->append(*row.well);
    } else {
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_pixel_size(16);
        if (auto icon = CVTFolderUtility::folder_icon(*folder); icon && icon->bytes) {
            // Glib::wrap takes over the reference it is given, so one is added here and the icon
            // keeps its own. Image data that cannot be decoded throws, and the row then shows an
            // empty image instead of failing.
            auto bytes = Glib::wrap(g_bytes_ref(icon->bytes.get()));
            try {
                image->set(Gdk::Texture::create_from_bytes(bytes));
            } catch (const Glib::Error&) {
            }
        }
        box->append(*image);
    }
    const auto name = CVTFolderUtility::folder_name(folder.get());
    if (user) {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_text(name);
        entry->set_hexpand(true);
        // Enter and leaving the field both hand the text to name_edited, so a rename does not
        // depend on pressing Enter. name_edited sorts out the repeat when both happen.
        entry->signal_activate().connect([this, folder, entry] { name_edited(folder, entry->get_text()); });
        auto focus = Gtk::EventControllerFocus::create();
        // Editing a label's name selects its row, as a click on the row does.
        focus->signal_enter().connect([this, row = row.row] {
            if (!reloading_) list_->select_row(*row);
        });
        focus->signal_leave().connect([this, folder, entry] { name_edited(folder, entry->get_text()); });
        entry->add_controller(focus);
        row.name = entry;
        box->append(*entry);
    } else {
        auto* label = Gtk::make_managed<Gtk::Label>(name);
        label->set_xalign(0);
        label->set_hexpand(true);
        label->add_css_class("dim-label");
        box->append(*label);
    }
    row.show = Gtk::make_managed<Gtk::CheckButton>();
    row.show->set_tooltip_text(_("Show in Sidebar"));
    // Set before the handler is connected, so the initial tick does not queue a change.
    row.show->set_active(folder->folder_visible() == 1);
    row.show->signal_toggled().connect([this, folder, check = row.show] {
        if (!reloading_) change_folder_visibility(folder, check->get_active());
    });
    box->append(*row.show);
    row.row->set_child(*box);
    return row;
}

std::shared_ptr<CVTFolder> CVTPrefOrganizeViewController::selected_folder() const {
    if (!list_) return nullptr;
    auto* row = list_->get_selected_row();
    if (!row) return nullptr;
    auto index = row->get_index();
    // A list row's index is the index into folders_, which holds because make_row's rows are
    // appended in that order. The bounds are checked in case the two differ for a moment.
    return index >= 0 && static_cast<size_t>(index) < folders_.size() ? folders_[index] : nullptr;
}

std::shared_ptr<CVTFolder> CVTPrefOrganizeViewController::folder_with_label_id(const std::string& label_id) const {
    for (const auto& folder : folders_)
        if (folder->gmailLabelId() == label_id) return folder;
    return nullptr;
}

// An empty result means that the row has no menu: the index is out of range, the label is not the
// user's, or it has no id for the colour action to look up.
Glib::RefPtr<Gio::MenuModel> CVTPrefOrganizeViewController::menu_for_row(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= folders_.size()) return {};
    const auto& folder = *folders_[index];
    if (!is_user_label(folder) || !folder.gmailLabelId()) return {};
    return palette_menu(folder);
}

bool CVTPrefOrganizeViewController::row_pressed(double x, double y) {
    // A name being edited keeps its own text menu (cut, copy, paste).
    if (auto* picked = list_->pick(x, y)) {
        auto* entry = picked->get_ancestor(GTK_TYPE_ENTRY);
        if (entry && gtk_widget_get_focus_child(entry->gobj())) return false;
    }
    // The coordinates come from a gesture on the list, so they are the list's own, both for
    // finding the row and for the one-pixel rectangle the popover points to.
    auto* row = list_->get_row_at_y(static_cast<int>(y));
    auto menu = row ? menu_for_row(row->get_index()) : nullptr;
    if (!menu) return false;
    row_menu_.set_menu_model(menu);
    row_menu_.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    row_menu_.popup();
    return true;
}

void CVTPrefOrganizeViewController::update_remove_button() {
    // Only the user's own labels may go: never a system label, a category or All Mail.
    auto folder = selected_folder();
    if (remove_) remove_->set_sensitive(folder && is_user_label(*folder));
}

void CVTPrefOrganizeViewController::name_edited(const std::shared_ptr<CVTFolder>& folder, const std::string& text) {
    if (reloading_) return;
    // The name shown is the last one asked for until the store's list brings it back.
    auto id = folder->gmailLabelId().value_or("");
    // Compares with the last name asked for, if there is one, and otherwise with the folder's.
    // Changing "Work" to "Jobs" with Enter records "Jobs", so the leave that follows finds no
    // difference and queues nothing. Blanks that trim_blanks removes do not count as a change.
    auto it = renaming_.find(id);
    const auto shown = it != renaming_.end() ? it->second : CVTFolderUtility::folder_name(folder.get());
    if (trim_blanks(text) == trim_blanks(shown)) return;
    renaming_[id] = text;
    rename_folder(folder, text);
}

// Queues an operation with the spinner and the error alert around it. `after` is called on success
// only, on the main queue; a null operation is ignored and does not touch the count.
void CVTPrefOrganizeViewController::run(const CVTBaseOperation::Ptr& op,
                                        std::function<void(const CVTBaseOperation::Ptr&)> after) {
    if (!op) return;
    // running_ counts the operations under way, so with two of them the spinner starts at the
    // first and stops when the second has answered.
    if (running_++ == 0 && progress_) set_spinner_running(*progress_, true);
    // The pane stays until the step has answered: the answer touches its spinner.
    op->end_block = [self = shared_from_this(), after = std::move(after)](const CVTBaseOperation::Ptr& finished) {
        main_queue::async([self, after, finished] {
            if (auto error = finished ? finished->error() : std::nullopt) {
                auto* window = self->is_view_loaded() ? dynamic_cast<Gtk::Window*>(self->view().get_root()) : nullptr;
                CVTErrorUtility::show_error(*error, window);
            } else if (after) {
                after(finished);
            }
            // Counted down after `after` has run: if that starts another operation, the count goes
            // from 1 to 2 and back to 1, and the spinner turns on without a break.
            if (--self->running_ == 0 && self->progress_) set_spinner_running(*self->progress_, false);
        });
    };
    op_queue.add_operation(op);
}

void CVTPrefOrganizeViewController::rename_folder(const std::shared_ptr<CVTFolder>& folder, const std::string& name) {
    if (!folder || !folder->account()) return;
    run(CVTCRUDFoldersConnOperation::rename_label(*folder, name));
}

void CVTPrefOrganizeViewController::change_folder_color(const std::shared_ptr<CVTFolder>& folder,
                                                        const std::string& hex) {
    if (!folder || !folder->account() || !is_user_label(*folder)) return;
    // The colour has to be an entry of the palette, because the operation takes the entry and not
    // the text; a value with no entry ends here.
    auto color = CVTGmailPalette::shared().entry_for(hex);
    if (!color) return;
    run(CVTCRUDFoldersConnOperation::change_label_color(*folder, *color));
}

void CVTPrefOrganizeViewController::change_folder_visibility(const std::shared_ptr<CVTFolder>& folder, bool visible) {
    auto op = make_op<CVTChangeVisibilityFolderDataOperation>();
    op->folder = folder->object_id();
    // Stored as a number, 1 for shown, which is the value make_row and update_rows_in_place
    // compare with to set the tick. The operation goes straight to the queue and not through run,
    // so the spinner does not turn for it.
    op->folder_visiblex = visible ? 1 : 0;
    op_queue.add_operation(op);
}

void CVTPrefOrganizeViewController::act_add_folder() {
    auto account = choose_account_controller ? choose_account_controller->selected_account() : nullptr;
    if (!account) return;
    std::weak_ptr<CVTPrefOrganizeViewController> weak = weak_from_this();
    run(CVTCRUDFoldersConnOperation::add_label(*account), [weak](const CVTBaseOperation::Ptr& finished) {
        auto self = weak.lock();
        auto op = std::dynamic_pointer_cast<CVTCRUDFoldersConnOperation>(finished);
        // The result can hold one of several types. Only a label with an id can be selected, so
        // other answers end quietly here.
        auto reply = op ? op->typed_result() : std::nullopt;
        const auto* label = reply ? std::get_if<gmail::Label>(&*reply) : nullptr;
        if (self && label && !label->id.empty()) self->select_folder_with_label_id(label->id);
    });
}

void CVTPrefOrganizeViewController::select_folder_with_label_id(const std::string& label_id) {
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (folders_[i]->gmailLabelId() != label_id) continue;
        list_->select_row(*rows_[i].row);
        rows_[i].row->grab_focus();
        settle_scroll(std::nullopt, rows_[i].row);
        // Cleared after the last use of label_id, which may be a reference to the very string held
        // in pending_selection_ when reload_rows calls.
        pending_selection_.reset();
        return;
    }
    // The store's list may bring the new label just after the answer: it is selected when it comes.
    pending_selection_ = label_id;
}

void CVTPrefOrganizeViewController::act_remove_folder() {
    auto folder = selected_folder();
    if (!folder || !folder->account() || !is_user_label(*folder)) return;
    auto name = CVTFolderUtility::folder_name(folder.get());
    auto* window = dynamic_cast<Gtk::Window*>(view().get_root());
    std::weak_ptr<CVTPrefOrganizeViewController> weak = weak_from_this();
    // The alert answers later, when the selection may have moved on, so the folder is captured now
    // and the label named in the question is the one deleted. The answer is the button's index: 1
    // is Delete, and other values change nothing.
    show_alert(format_text("Delete the label \u201c%s\u201d?", name),
               _("The label is removed from Gmail and from every message that has it; the messages stay."),
               {_("Cancel"), _("Delete")}, window, [weak, folder](int answer) {
                   auto self = weak.lock();
                   if (self && answer == 1) self->run(CVTCRUDFoldersConnOperation::delete_label(*folder));
               });
}

void CVTPrefOrganizeViewController::act_refresh_folders() {
    if (!account_) return;
    auto op = make_op<CVTListFoldersConnOperation>();
    // The operation gets a shadow made from the account and not the account object itself. No
    // follow-up is passed to run: labels that arrive in the store reach the rows through the
    // monitor.
    op->account_shadow = std::make_shared<CVTAccountShadow>(*account_);
    run(op);
}

}  // namespace vantor
