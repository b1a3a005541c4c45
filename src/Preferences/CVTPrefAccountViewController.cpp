/*
 * Shows the accounts as rows with picture and address, and turns clicks and drags on them into
 * account changes. A store monitor delivers the accounts; each reload rebuilds the rows and keeps
 * the accounts in a vector in the same order, so a row's index finds its account. Adding,
 * removing, editing and reordering leave the rows alone: they go to the account manager or an
 * operation, and the list follows when the monitor reports a change. A shared pointer must own the
 * pane before its view is set up, since callbacks take weak pointers to it.
 */
#include "CVTPrefAccountViewController.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Accounts/Operations/CVTReorderAccountDataOperation.h"
#include "Accounts/ui/CVTAddAccountViewController.h"
#include "CVTPrefAccountDetailViewController.h"
#include "CVTPrefControls.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"
#include "ViewKit/Windows/CVTWaitingViewController.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Meant for observers elsewhere: this pane refreshes through its store monitor, not through this
// notification.
void post_accounts_changed() { CVTPreferenceData::shared().post_notification(CVTPreferenceData::accounts_changed); }

// The account's picture as a 32 × 32 circle.
Gtk::Widget* avatar_of(const CVTAccount& account) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(32);
    area->set_content_height(32);
    Glib::RefPtr<Gdk::Pixbuf> picture;
    if (auto png = account.imageData(); png && !png->empty()) {
        // Bytes that can't be decoded throw here; the picture is then dropped and the row gets the
        // grey disc, as it does when there is no picture.
        try {
            auto loader = Gdk::PixbufLoader::create();
            loader->write(png->data(), png->size());
            // Closing ends the decoding, so the finished picture is asked for only afterwards.
            loader->close();
            picture = loader->get_pixbuf();
            if (picture) picture = picture->scale_simple(32, 32, Gdk::InterpType::BILINEAR);
        } catch (const Glib::Error&) {
            picture.reset();
        }
    }
    // The closure holds its own reference to the picture, which therefore lives as long as the
    // drawing area can be redrawn.
    area->set_draw_func([picture](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0 - 0.5, 0, 2 * M_PI);
        cr->save();
        // Clipping keeps the circle as the current path, because the grey fill below still needs
        // it.
        cr->clip_preserve();
        if (picture) {
            gdk_cairo_set_source_pixbuf(cr->cobj(), picture->gobj(), 0, 0);
            cr->paint();
        } else {
            cr->set_source_rgb(0.85, 0.85, 0.85);
            cr->fill_preserve();
        }
        // The clip has to go before the border is stroked. At 32 points the radius is 15.5 and the
        // 1 point line covers 15 to 16, so the clip would cut off its outer half.
        cr->restore();
        stroke_pref_circle(cr, width, height);
    });
    return area;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> account_picture_png(const std::string& file) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!loaded) return std::nullopt;
    // Orientation is applied before measuring, since a quarter turn swaps width and height.
    g_autoptr(GdkPixbuf) image = gdk_pixbuf_apply_embedded_orientation(loaded);
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    const int side = std::min(width, height);
    if (side <= 0) return std::nullopt;
    // The square is cut from the centre: 400 × 300 gives side 300 at offset (50, 0). An odd
    // difference rounds down, so 5 × 4 is cut at 0. It shares the pixels of the oriented image
    // instead of copying them.
    g_autoptr(GdkPixbuf) square = gdk_pixbuf_new_subpixbuf(image, (width - side) / 2, (height - side) / 2, side, side);
    g_autoptr(GdkPixbuf) scaled = gdk_pixbuf_scale_simple(square, 256, 256, GDK_INTERP_BILINEAR);
    gchar* buffer = nullptr;
    gsize size = 0;
    // The error variable can be passed again because this point is reached only after a successful
    // load, which leaves it null.
    if (!scaled || !gdk_pixbuf_save_to_buffer(scaled, &buffer, &size, "png", &error, nullptr)) return std::nullopt;
    // The encoded bytes are copied out so that the GLib buffer can be freed here and the caller
    // owns a plain vector.
    std::vector<std::uint8_t> png(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return png;
}

CVTPrefAccountViewController::CVTPrefAccountViewController() {
    preferred_width = 500;
    preferred_height = 400;
}

CVTPrefAccountViewController::~CVTPrefAccountViewController() {
    // A token of 0 means that no observer was added, as when there was no default store.
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
}

void CVTPrefAccountViewController::setup_view() {
    auto& root = view();
    root.set_size_request(preferred_width, preferred_height);
    // The 50 points below the list leave room for the buttons: they are 24 high and sit 20 above
    // the bottom edge, so they end 6 points under the list.
    list_ = add_pref_list(root, "account_table", 20, 50);
    list_->signal_selected_rows_changed().connect([this] { update_buttons(); });
    // A double click edits; a single click only selects.
    list_->set_activate_on_single_click(false);
    list_->signal_row_activated().connect([this](Gtk::ListBoxRow*) { edit_account(); });

    // Rows dropped between rows: the row under the pointer, its upper or lower half.
    auto drop = Gtk::DropTarget::create(G_TYPE_INT, Gdk::DragAction::MOVE);
    drop->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double y) {
            // Only a drag begun in this pane is taken: the remembered move must exist and its row
            // must equal the number that arrived.
            if (!dragging_ || !G_VALUE_HOLDS_INT(value.gobj())) return false;
            if (g_value_get_int(value.gobj()) != dragging_->row) return false;
            // The drop row is a gap between rows, from 0 before the first to the account count
            // after the last. A drop below all rows keeps the count; the lower half of row 2 gives
            // 3 and its upper half gives 2.
            long long drop_row = static_cast<long long>(accounts_.size());
            if (auto* row = list_->get_row_at_y(static_cast<int>(y))) {
                Gtk::Allocation area = row->get_allocation();
                drop_row = row->get_index() + (y > area.get_y() + area.get_height() / 2.0 ? 1 : 0);
            }
            // The move is copied first because the remembered one is cleared before the drop is
            // carried out.
            auto move = *dragging_;
            dragging_.reset();
            return accept_drop({move}, drop_row);
        },
        false);
    list_->add_controller(drop);

    add_ = make_pref_icon_button("list-add-symbolic", _("Add Account"));
    btn_del_ = make_pref_icon_button("list-remove-symbolic", _("Remove Account"));
    btn_edit_ = Gtk::make_managed<Gtk::Button>(_("Edit"));
    for (auto* button : {add_, btn_del_}) {
        root.add_subview(*button);
        set_width(*button, 30);
        set_height(*button, 24);
    }
    pin_left_to_superview(*add_, 20);
    pin_bottom_to_superview(*add_, 20);
    // 49 is the first button's inset of 20 plus its width of 30, less 1, so the two buttons
    // overlap by one point.
    pin_left_to_superview(*btn_del_, 49);
    pin_center_y_to(*btn_del_, *add_);
    root.add_subview(*btn_edit_);
    pin_right_to_superview(*btn_edit_, 20);
    pin_center_y_to(*btn_edit_, *add_);
    btn_del_->set_sensitive(false);
    btn_edit_->set_sensitive(false);
    add_->signal_clicked().connect([this] { add_account(); });
    btn_del_->signal_clicked().connect([this] { remove_account(); });
    btn_edit_->signal_clicked().connect([this] { edit_account(); });

    // Without a default store there is no monitor, and the reload below then shows an empty list.
    if (auto store = os::ObjectStore::default_store()) {
        AccountFilter filter;
        filter.aliases = account_aliases::excluded;
        monitor_ = store->monitor_list<CVTAccount>(CVTAccountQueryUtility::accounts_query(filter));
        std::weak_ptr<CVTPrefAccountViewController> weak = weak_from_this();
        // The observer holds the pane weakly, so a change reported after the pane is gone does
        // nothing, and the monitor doesn't keep the pane alive.
        monitor_token_ = monitor_->add_observer([weak](const os::ListChange&) {
            if (auto self = weak.lock()) self->reload_keeping_selection();
        });
    }
    reload_keeping_selection();
}

void CVTPrefAccountViewController::reload_keeping_selection() {
    if (!list_) return;
    std::optional<os::ObjectID> selected;
    // The selection is remembered by object ID, because the account may stand at another index
    // after the reload. It must be read while the old rows and the old vector still match.
    if (auto account = selected_account()) selected = account->object_id();
    while (auto* row = list_->get_row_at_index(0)) list_->remove(*row);
    // The vector is replaced only after the old rows are gone. Removing rows can signal a
    // selection change, which looks up the account by row index.
    accounts_ = monitor_ ? monitor_->objects() : std::vector<std::shared_ptr<CVTAccount>>{};
    for (size_t i = 0; i < accounts_.size(); ++i) {
        auto* row = make_row(accounts_[i], i);
        list_->append(*row);
        // An account that is no longer listed matches nothing, so the selection ends up empty and
        // the buttons are disabled below.
        if (selected && accounts_[i]->object_id() == *selected) list_->select_row(*row);
    }
    update_buttons();
}

// The index is fixed into the row's drag handler. It stays right because a reload makes new rows
// instead of moving old ones.
Gtk::ListBoxRow* CVTPrefAccountViewController::make_row(const std::shared_ptr<CVTAccount>& account, size_t index) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    box->set_margin(4);
    box->set_margin_start(10);
    box->append(*avatar_of(*account));
    auto* mail = Gtk::make_managed<Gtk::Label>(account->mail().value_or(""));
    mail->set_xalign(0);
    mail->set_hexpand(true);
    box->append(*mail);
    row->set_child(*box);

    // The drag carries the row number only, inside the process; the pane remembers which account it is.
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    std::weak_ptr<CVTPrefAccountViewController> weak = weak_from_this();
    source->signal_prepare().connect(
        [weak, account, index](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            // Returning no content stops the drag from starting. An account without a zguid can't
            // be dragged, since the reordering works on those identifiers.
            auto self = weak.lock();
            auto zguid = account->zguid();
            if (!self || !zguid) return {};
            self->dragging_ = CVTAccountMove{*zguid, static_cast<long long>(index)};
            Glib::Value<int> value;
            value.init(G_TYPE_INT);
            // The value is an integer because the list's drop target accepts that type alone.
            value.set(static_cast<int>(index));
            return Gdk::ContentProvider::create(value);
        },
        false);
    source->signal_drag_end().connect([weak](const Glib::RefPtr<Gdk::Drag>&, bool) {
        // Runs when a drag ends, dropped or not, so that a cancelled drag leaves no move behind
        // for a later drop to match.
        if (auto self = weak.lock()) self->dragging_.reset();
    });
    row->add_controller(source);
    return row;
}

std::shared_ptr<CVTAccount> CVTPrefAccountViewController::selected_account() const {
    auto* row = list_ ? list_->get_selected_row() : nullptr;
    if (!row) return nullptr;
    auto index = row->get_index();
    // The range check gives null instead of reading past the vector if rows and accounts don't
    // match.
    return index >= 0 && static_cast<size_t>(index) < accounts_.size() ? accounts_[index] : nullptr;
}

void CVTPrefAccountViewController::update_buttons() {
    const bool chosen = selected_account() != nullptr;
    // The buttons are checked for null because the list's selection signal is connected before
    // they are made, and this method is public.
    if (btn_del_) btn_del_->set_sensitive(chosen);
    if (btn_edit_) btn_edit_->set_sensitive(chosen);
}

void CVTPrefAccountViewController::present_error(const CVTError& error) { CVTErrorUtility::show_error(error, nullptr); }

void CVTPrefAccountViewController::add_account() {
    std::weak_ptr<CVTPrefAccountViewController> weak = weak_from_this();
    CVTAccountManager::shared()->add_account(std::nullopt, CVTAddAccountCreateViewController::shared(),
                                             [weak](std::optional<CVTError> error) {
                                                 // Posted on each outcome, before the error is looked
                                                 // at. A cancelled sign-in is then left without a
                                                 // message, while other errors are shown.
                                                 post_accounts_changed();
                                                 if (!error || error->is(login_error::cancel)) return;
                                                 CVTErrorUtility::show_error(*error, nullptr);
                                             });
}

void CVTPrefAccountViewController::remove_account() {
    auto account = selected_account();
    if (!account) return;
    // Null while the view isn't inside a window.
    auto* window = dynamic_cast<Gtk::Window*>(view().get_root());
    std::weak_ptr<CVTPrefAccountViewController> weak = weak_from_this();
    show_alert(format_text("Remove the account \u201c%s\u201d?", account->mail().value_or("")),
               _("Its mail, labels, drafts and pictures are removed from this computer and it is signed out. The mail "
                 "stays on Gmail."),
               {_("Cancel"), _("Remove")}, window, [weak, account](int answer) {
                   // Answers are button positions: 0 is Cancel and 1 is Remove, and anything but 1
                   // leaves the account alone. The closure holds the account picked at the start,
                   // so a reload or a new selection while the alert is open doesn't change which
                   // one is removed.
                   auto self = weak.lock();
                   if (!self || answer != 1) return;
                   auto waiting = std::make_shared<CVTWaitingViewController>(std::string(_("Removing...")));
                   CVTPresenterUtility::present_after_delay(waiting, self, false);
                   // The callback holds the waiting sheet but not the pane, so the sheet is
                   // dismissed even if the pane has gone. An error is handed to the dismissal, to
                   // be shown once that is done.
                   CVTAccountManager::shared()->remove_account(account, [waiting](std::optional<CVTError> error) {
                       post_accounts_changed();
                       CVTPresenterUtility::dismiss_after_delay(waiting, [error] {
                           if (error) CVTErrorUtility::show_error(*error, nullptr);
                       });
                   });
               });
}

void CVTPrefAccountViewController::edit_account() {
    auto account = selected_account();
    // The kept sheet doubles as a lock: while one is open, a further double click or press on Edit
    // does nothing.
    if (!account || detail_) return;
    auto detail = std::make_shared<CVTPrefAccountDetailViewController>();
    detail->account = account;
    detail->account_detail_delegatex = weak_from_this();
    std::weak_ptr<CVTPrefAccountViewController> weak = weak_from_this();
    detail->on_close = [weak] {
        // Closing runs inside the sheet's own handlers: the sheet goes later.
        main_queue::async([weak] {
            auto self = weak.lock();
            // A second close finds no window and returns, so closing twice does no harm.
            if (!self || !self->detail_window_) return;
            // The view leaves the window first, then the window goes, and the sheet is released
            // last. Clearing the sheet is also what lets the next edit open.
            self->detail_window_->unset_child();
            self->detail_window_.reset();
            self->detail_.reset();
        });
    };
    detail_ = detail;
    detail_window_ = std::make_unique<Gtk::Window>();
    detail_window_->set_title(_("Account"));
    detail_window_->set_modal(true);
    if (auto* parent = dynamic_cast<Gtk::Window*>(view().get_root())) detail_window_->set_transient_for(*parent);
    detail_window_->set_child(detail->view());
    detail_window_->signal_close_request().connect(
        [weak] {
            // A close request becomes a cancel on the sheet. Returning true stops GTK from closing
            // the window itself, which leaves the teardown to the close callback above.
            if (auto self = weak.lock(); self && self->detail_) {
                if (auto sheet = std::dynamic_pointer_cast<CVTPrefAccountDetailViewController>(self->detail_)) sheet->cancel();
            }
            return true;
        },
        false);
    detail_window_->present();
}

void CVTPrefAccountViewController::save_account_detail(const CVTAccountDetailUpdate& update) {
    // The callback holds nothing of the pane, so it may run after the pane is gone. Unlike adding
    // and removing, a failed update posts no change.
    CVTAccountManager::shared()->update_account(update, [](std::optional<CVTError> error) {
        if (error) CVTErrorUtility::show_error(*error, nullptr);
        else post_accounts_changed();
    });
}

bool CVTPrefAccountViewController::accept_drop(const std::vector<CVTAccountMove>& moves, long long drop_row) {
    std::vector<std::string> order;
    for (const auto& account : accounts_) order.push_back(account->zguid().value_or(""));
    // No result means that the order stays as it was; the drop is then refused and nothing is
    // queued.
    auto reordered = reordered_zguids(order, moves, drop_row);
    if (!reordered) return false;
    std::vector<std::shared_ptr<CVTAccount>> accounts;
    for (const auto& zguid : *reordered) {
        // Turns the reordered identifiers back into account objects, in the new order.
        for (const auto& account : accounts_)
            if (account->zguid() == zguid) accounts.push_back(account);
    }
    auto op = make_op<CVTReorderAccountDataOperation>();
    op->accounts = std::move(accounts);
    // Announced once the new order is stored, so that whoever follows reads it.
    op->end_block = [](const CVTBaseOperation::Ptr& finished) {
        // The change is posted after a failure too, following the message.
        if (finished && finished->error()) CVTErrorUtility::show_error(*finished->error(), nullptr);
        post_accounts_changed();
    };
    pref_acc_queue.add_operation(op);
    // True means that the reorder was queued, not that it is stored. The accounts vector isn't
    // touched here, so the rows keep their old order until the next reload.
    return true;
}

}  // namespace vantor
