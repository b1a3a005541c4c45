/*
 * Runs the strip of attachments below a composed message: it keeps the external attachments shown
 * as tiles and the internal ones that have none, and writes both back to the message after a
 * change. A new external file is checked, copied on a background queue and then inserted on the
 * main queue, which is where the lists, counters and widgets are touched. The list model holds
 * only keys, and a row finds its attachment by position, so the model and the external list must
 * keep the same order. Menu actions, keys, drops and the preview panel lead to the same few
 * methods, while dealings with the desktop mostly go through replaceable functions.
 */
#include "CVTComposerAttachmentViewController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include <algorithm>

#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Attachments/ProgramFiles.h"
#include "Drafts/Folder/AttachableFile.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/WorkspaceReveal.h"
#include "Platform/Foundation/Log.h"
#include "Composer/Toolbar/ComposerStyle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/System/Paths.h"
#include "Store/Files/CVTPathUtility.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {

// Selection is drawn from the row's own selected state, so tiles need no code to follow it.
constexpr const char* strip_css = R"(
.cvt-attachment-strip, .cvt-attachment-strip scrolledwindow, .cvt-attachment-strip listview { background: white; }
.cvt-attachment-strip listview > row { padding: 0; margin: 0; background: none; border-radius: 16px; }
.cvt-attachment-tile { border-radius: 16px; }
.cvt-attachment-strip listview > row:selected .cvt-attachment-tile { background: rgb(211,211,211); }
.cvt-attachment-picture { border-radius: 16px; border: 1px solid rgb(211,211,211); }
)";

// The identity used to match attachments, tiles and model entries: the original id when there is
// one, otherwise the path of the working copy. Where two share a key, the lookups below answer the
// first.
std::string key_of(const CVTComposerAttachment& attachment) {
    return attachment.original_attachment_zguid.empty() ? attachment.local_url.string()
                                                        : attachment.original_attachment_zguid;
}

// A file list value (a drop or the clipboard) as paths.
std::vector<std::filesystem::path> paths_of(const GValue* value) {
    std::vector<std::filesystem::path> paths;
    // A null value or one of another type gives an empty list, which paste_files turns into a
    // refusal.
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    if (!list) return paths;
    GSList* files = gdk_file_list_get_files(list);
    for (GSList* at = files; at; at = at->next) {
        // Files without a local path, such as some remote locations, answer null here and are left
        // out.
        g_autofree char* path = g_file_get_path(G_FILE(at->data));
        if (path) paths.emplace_back(path);
    }
    // Only the list nodes belong to the caller; the files in it stay with the boxed value.
    g_slist_free(files);
    return paths;
}

// A file list of the paths, for the clipboard or a drag.
Glib::ValueBase file_list_value(const std::vector<std::filesystem::path>& paths) {
    GSList* files = nullptr;
    for (const auto& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
    Glib::ValueBase value;
    value.init(GDK_TYPE_FILE_LIST);
    // The value takes over the new file list, which holds its own references to the files. The
    // references made in the loop are therefore released separately on the next line.
    g_value_take_boxed(value.gobj(), gdk_file_list_new_from_list(files));
    g_slist_free_full(files, g_object_unref);
    return value;
}

}  // namespace

// Fills in the real desktop behind each function the strip calls. A caller can hand the
// constructor other functions instead, and the strip's logic stays the same.
AttachmentStripDesktop AttachmentStripDesktop::standard() {
    AttachmentStripDesktop desktop;
    desktop.downloads_folder = []() -> std::optional<std::filesystem::path> {
        if (auto folder = CVTPathUtility::downloads_url()) return std::filesystem::path(*folder);
        return std::nullopt;
    };
    // The answer is compared with 1, the position of "Open" in the button list, so changing the
    // order of the buttons would change what counts as consent.
    desktop.confirm_open = [](const std::filesystem::path& file) {
        return run_modal_alert(format_text("Open \u201c%s\u201d?", file.filename().string()),
                               _("It is a program or a script: opening it may run it on this computer."),
                               {_("Cancel"), _("Open")}) == 1;
    };
    desktop.open_file = [](const std::filesystem::path& file) {
        // A path that cannot be turned into a URI, for example a relative one, gives null, and
        // then nothing is launched or logged.
        g_autofree gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GAppLaunchContext) context = program_launch_context();
        if (uri && !g_app_info_launch_default_for_uri(uri, context, &error))
            log_error(std::string("open attachment ") + (error ? error->message : "no application"));
    };
    desktop.reveal_file = reveal_in_desktop_file_manager;
    desktop.temporary_folder = [] { return paths::user_temporary(); };
    desktop.run_file_panel = run_native_file_panel;
    desktop.load_thumbnail = load_attachment_thumbnail;
    desktop.tell_user = [](const std::string& text, Gtk::Window* window) {
        show_alert(text, "", {_("OK")}, window, [](int) {});
    };
    return desktop;
}

CVTComposerAttachmentViewController::CVTComposerAttachmentViewController(AttachmentStripDesktop desktop)
    : desktop_(std::move(desktop)), copy_queue_(OperationQueue::make("composer attachments", 1)) {}

CVTComposerAttachmentViewController::~CVTComposerAttachmentViewController() {
    root_.reset();  // its tiles are torn down while the list of them still stands
}

// Builds the widgets on the first call and returns the same box afterwards. Methods that need the
// model or the list call it first, as those are null until then.
Gtk::Widget& CVTComposerAttachmentViewController::view() {
    if (!root_) build();
    return *root_;
}

void CVTComposerAttachmentViewController::build() {
    add_composer_style(strip_css);
    root_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    root_->add_css_class("cvt-attachment-strip");
    root_->set_size_request(-1, int(collapsed_height));
    model_ = Gtk::StringList::create({});
    selection_ = Gtk::MultiSelection::create(model_);

    // Empty when the strip is not owned by a shared_ptr; the tiles then have no delegate and their
    // menu actions do nothing.
    std::weak_ptr<CVTComposerAttachmentViewController> weak = weak_from_this();
    auto factory = Gtk::SignalListItemFactory::create();
    // Setup makes a reusable tile with its drag source once, while bind and unbind below change
    // which attachment it shows.
    factory->signal_setup().connect([this, weak](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* tile = Gtk::make_managed<CVTComposerAttachmentCollectionViewItem>(desktop_.load_thumbnail);
        tile->composer_attachment_collection_view_item_delegatex = weak;
        // Dragging a tile out hands over its working copy.
        auto drag = Gtk::DragSource::create();
        drag->set_actions(Gdk::DragAction::COPY);
        // The attachment is read when the drag starts, not at setup, because the tile may have
        // been bound to another one since. An empty provider means no drag begins.
        drag->signal_prepare().connect(
            [tile](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
                if (!tile->composer_attachment) return {};
                return Gdk::ContentProvider::create(file_list_value({tile->composer_attachment->local_url}));
            },
            false);
        // The flag lasts for the whole outgoing drag and lets the drop handler below tell the
        // strip's own tiles from files that come from elsewhere.
        drag->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>&) { dragging_out_ = true; });
        drag->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { dragging_out_ = false; });
        tile->add_controller(drag);
        item->set_child(*tile);
        tiles_.push_back(tile);
        // tiles_ holds plain pointers, so a destroyed tile has to leave it before tile_at walks
        // the list again.
        tile->signal_destroy().connect([this, tile] { std::erase(tiles_, tile); });
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* tile = dynamic_cast<CVTComposerAttachmentCollectionViewItem*>(item->get_child());
        // The position indexes the external list directly. That list is therefore changed before
        // the model, and a position beyond its end, possible while a reload is still queued,
        // clears the tile.
        auto position = std::size_t(item->get_position());
        if (tile) tile->set_composer_attachment(position < my_external_attachments.size()
                                                    ? std::optional(my_external_attachments[position])
                                                    : std::nullopt);
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        // Clearing the tile also expires its token, so a picture still loading for it is dropped.
        if (auto* tile = dynamic_cast<CVTComposerAttachmentCollectionViewItem*>(item->get_child()))
            tile->set_composer_attachment(std::nullopt);
    });

    list_ = Gtk::make_managed<Gtk::ListView>(selection_, factory);
    list_->set_orientation(Gtk::Orientation::HORIZONTAL);
    accessible::set_label(*list_, _("Attachments"));
    list_->set_margin(10);
    list_->set_focusable(true);
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll_->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    scroll_->set_has_frame(false);
    scroll_->set_vexpand(true);
    scroll_->set_child(*list_);
    root_->append(*scroll_);

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase sees keys before the list's own bindings, which would otherwise use Space
    // for selecting.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return handle_key_down(keyval, state); }, false);
    list_->add_controller(keys);
    // Selecting a tile brings the keyboard focus to the list, where the key controller above sits;
    // clearing the selection leaves the focus alone.
    selection_->signal_selection_changed().connect([this](guint, guint) {
        if (!selection_indexes().empty()) list_->grab_focus();
    });

    auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    // Entering opens the strip as a drop target even when it is empty, and leaving returns it to
    // the height its contents call for.
    drop->signal_enter().connect(
        [this](double, double) {
            set_drop_highlight(true);
            return Gdk::DragAction::COPY;
        },
        false);
    drop->signal_leave().connect([this] { set_drop_highlight(false); });
    drop->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double) {
            if (dragging_out_) return false;  // tiles are not dropped back on their own strip
            bool added = paste_files(paths_of(value.gobj()));
            // Ends the forced height of the highlight. An accepted file already counts as a
            // pending copy, so the strip stays open; after a refusal an empty strip closes.
            update_attachments_height(false);
            return added;
        },
        false);
    root_->add_controller(drop);

    root_->signal_map().connect([this] {
        // The preview controller is attached at the first map only; later maps find it set.
        if (quick_look_controller) return;
        quick_look_controller = CVTQuickLookController::attach_to_responder(*list_);
        quick_look_controller->quick_look_delegatex = weak_from_this();
    });
}

// Takes the message's attachments as the new contents, split by their internal flag, without
// marking the message modified. A null message leaves both lists empty.
void CVTComposerAttachmentViewController::set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message) {
    composer_message_ = std::move(message);
    my_external_attachments.clear();
    my_internal_attachments.clear();
    if (composer_message_) {
        for (const auto& attachment : composer_message_->attachments)
            (attachment.is_internal ? my_internal_attachments : my_external_attachments).push_back(attachment);
    }
    reload_attachments();
}

// Prepares the copy at once on the calling thread, unlike add_external_attachment, and returns its
// path for the caller to use. No tile appears, and the message is updated but not marked modified.
std::optional<std::filesystem::path> CVTComposerAttachmentViewController::add_internal_attachment(const std::filesystem::path& file) {
    std::optional<std::filesystem::path> folder;
    if (composer_message_) folder = composer_message_->composer_folder;
    auto attachment = CVTComposerProxyMessageUtility::prepare_attach(file, true, folder);
    if (!attachment) {
        log_warn("add_internal_attachment create_composer_attachment");
        return std::nullopt;
    }
    my_internal_attachments.push_back(*attachment);
    publish_attachments(false);
    return attachment->local_url;
}

// Returns true once the file is accepted, which is before it is copied: a copy that fails later is
// only logged. A refusal is told to the user and changes nothing.
bool CVTComposerAttachmentViewController::add_external_attachment(const std::filesystem::path& file) {
    view();
    // Copies still running count towards the total too. With 5 MB in tiles, 2 MB internal and 3 MB
    // being copied, the check is given 10 MB, so quick successive additions cannot slip past it.
    std::uintmax_t attached = pending_bytes_;
    // A negative size counts as zero; cast to unsigned it would become a huge number and make the
    // total meaningless.
    for (const auto& attachment : my_external_attachments) attached += static_cast<std::uintmax_t>(std::max(0LL, attachment.size));
    for (const auto& attachment : my_internal_attachments) attached += static_cast<std::uintmax_t>(std::max(0LL, attachment.size));
    auto checked = check_attachable(file, attached);
    if (!checked) {
        log_warn("add_external_attachment refused");
        auto* window = root_ ? dynamic_cast<Gtk::Window*>(root_->get_root()) : nullptr;
        desktop_.tell_user(checked.error(), window);
        return false;
    }
    // Reserved here and given back in the main queue block below, on success and failure alike. A
    // path that skipped the release would hold the strip open and shrink the room left for later
    // files.
    pending_bytes_ += checked->size;
    ++pending_copies_;
    // Copied (or zipped) on the strip's own queue, one at a time so the tiles keep the order of the request;
    // the tile comes once its working copy is there.
    std::optional<std::filesystem::path> folder;
    if (composer_message_) folder = composer_message_->composer_folder;
    std::weak_ptr<CVTComposerAttachmentViewController> weak = weak_from_this();
    // The block runs off the main thread, so it captures plain values and a weak pointer and
    // leaves the strip itself to the main queue block.
    copy_queue_->add_block([weak, file, folder, size = checked->size] {
        auto attachment = CVTComposerProxyMessageUtility::prepare_attach(file, false, folder);
        main_queue::async([weak, attachment, size] {
            auto self = weak.lock();
            if (!self) return;
            // The min keeps the unsigned counter from wrapping below zero.
            self->pending_bytes_ -= std::min(self->pending_bytes_, size);
            --self->pending_copies_;
            if (!attachment) {
                // The pending count has just dropped, so a strip held open only for this copy can
                // close again.
                self->update_attachments_height(false);
                return log_warn("add_external_attachment create_composer_attachment");
            }
            self->insert_external_attachment(*attachment);
        });
    });
    return true;
}

void CVTComposerAttachmentViewController::insert_external_attachment(const CVTComposerAttachment& attachment) {
    // The list grows before the model does, because the splice may bind a tile at once and that
    // tile looks up its attachment by position.
    my_external_attachments.push_back(attachment);
    update_attachments_height(false);
    publish_attachments(true);
    std::vector<Glib::ustring> keys{key_of(attachment)};
    model_->splice(model_->get_n_items(), 0, keys);
}

// Rewrites the message's whole list, external attachments first and then internal ones: two tiles
// and one internal picture give three entries. Without a message it does nothing.
void CVTComposerAttachmentViewController::publish_attachments(bool mark) {
    if (!composer_message_) return;
    std::vector<CVTComposerAttachment> all = my_external_attachments;
    all.insert(all.end(), my_internal_attachments.begin(), my_internal_attachments.end());
    composer_message_->attachments = std::move(all);
    if (mark) composer_message_->set_modified(true);
}

// Chooses between two heights and reports the result to the delegate on each call, even when it
// has not changed. The forced flag is not remembered, so the next unforced call decides afresh.
void CVTComposerAttachmentViewController::update_attachments_height(bool forced) {
    // A drop or paste whose copy is still running keeps the strip open rather than shutting it until the tile.
    height_ = forced || !my_external_attachments.empty() || pending_copies_ > 0 ? expanded_height : collapsed_height;
    if (root_) root_->set_size_request(-1, int(height_));
    if (auto delegate = composer_attachment_delegatex.lock()) delegate->attachments_height_changed(height_);
}

// Replaces the model's keys to match the external list, on a later turn of the main queue when the
// strip is shared. Until that runs, the model may still hold the old rows.
void CVTComposerAttachmentViewController::reload_attachments() {
    view();
    update_attachments_height(false);
    std::weak_ptr<CVTComposerAttachmentViewController> weak = weak_from_this();
    auto reload = [this] {
        // The tiles are made again: the keys stay with the strip when they were with it.
        auto* root = list_->get_root();
        auto* focus = root ? root->get_focus() : nullptr;
        bool focused = focus && (focus == list_ || focus->is_ancestor(*list_));
        std::vector<Glib::ustring> keys;
        // The keys are collected when the block runs, not when it is queued, so an attachment
        // inserted in between is neither lost nor listed twice.
        for (const auto& attachment : my_external_attachments) keys.push_back(key_of(attachment));
        model_->splice(0, model_->get_n_items(), keys);
        if (focused) list_->grab_focus();
    };
    if (weak.expired()) return reload();  // not shared: nothing outlives it, reload now
    main_queue::async([weak, reload] {
        // The reload closure captures a bare this, so it may run only while the locked pointer
        // keeps the strip alive.
        if (auto self = weak.lock()) reload();
    });
}

void CVTComposerAttachmentViewController::set_drop_highlight(bool highlighted) { update_attachments_height(highlighted); }

// Matches by key because tiles pass around copies of their attachment. The answer holds only until
// the list next changes.
std::optional<std::size_t> CVTComposerAttachmentViewController::index_of_attachment(const CVTComposerAttachment& attachment) const {
    auto key = key_of(attachment);
    for (std::size_t i = 0; i < my_external_attachments.size(); ++i)
        if (key_of(my_external_attachments[i]) == key) return i;
    return std::nullopt;
}

// The result follows the ascending order of the set, and indexes beyond the list are skipped.
std::vector<CVTComposerAttachment> CVTComposerAttachmentViewController::attachments_at(const std::set<std::size_t>& indexes) const {
    std::vector<CVTComposerAttachment> found;
    for (auto index : indexes)
        if (index < my_external_attachments.size()) found.push_back(my_external_attachments[index]);
    return found;
}

// Deletes the working copies, then the entries, then the rows. The files come first, since the
// indexes still point at the right attachments only before anything is erased.
void CVTComposerAttachmentViewController::remove_attachments(const std::set<std::size_t>& indexes) {
    for (const auto& attachment : attachments_at(indexes)) {
        std::error_code ec;
        // A file that is already missing returns false without an error and is not logged; a real
        // failure is logged, and the entry is removed all the same.
        if (!std::filesystem::remove(attachment.local_url, ec) && ec)
            log_error("cannot delete comaposer attach " + ec.message());
    }
    std::vector<std::size_t> removed;
    // Erases from the highest index down so the lower ones stay valid. For {0, 2}, entry 2 goes
    // first and then 0; the other way round, index 2 would by then name the former fourth entry.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it >= my_external_attachments.size()) continue;
        my_external_attachments.erase(my_external_attachments.begin() + std::ptrdiff_t(*it));
        removed.push_back(*it);
    }
    // The removed tiles leave the list in place: a full reload would drop the selection of the others.
    update_attachments_height(false);
    publish_attachments(true);
    // The indexes were gathered in descending order, so the same reasoning holds for the model.
    // The bound matters while a queued reload has left the model shorter than the list.
    for (auto index : removed)
        if (index < model_->get_n_items()) model_->remove(guint(index));
}

std::set<std::size_t> CVTComposerAttachmentViewController::selection_indexes() const {
    std::set<std::size_t> indexes;
    // Before the view is built there is neither selection nor model, and the answer is an empty
    // set.
    if (!selection_) return indexes;
    auto bits = selection_->get_selection();
    for (guint i = 0; i < model_->get_n_items(); ++i)
        if (bits->contains(i)) indexes.insert(i);
    return indexes;
}

void CVTComposerAttachmentViewController::select(const std::set<std::size_t>& indexes) {
    view();
    // Replaces the selection: everything is cleared first, then each index is added without
    // unselecting the others.
    selection_->unselect_all();
    for (auto index : indexes) selection_->select_item(guint(index), false);
}

// Null is a normal answer even for a valid index, because the list view keeps tiles only for rows
// in or near the visible part.
CVTComposerAttachmentCollectionViewItem* CVTComposerAttachmentViewController::tile_at(std::size_t index) {
    if (index >= my_external_attachments.size()) return nullptr;
    auto key = key_of(my_external_attachments[index]);
    for (auto* tile : tiles_)
        if (tile->composer_attachment && key_of(*tile->composer_attachment) == key) return tile;
    return nullptr;
}

// Returning true stops the key here; false lets the list handle it, for example for its arrow
// keys.
bool CVTComposerAttachmentViewController::handle_key_down(guint keyval, Gdk::ModifierType state) {
    bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    // Only Control, Alt and Shift are looked at, so Caps Lock or Num Lock does not disable the
    // plain keys. The shortcuts below accept both letter cases for the same reason.
    bool plain = (state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK)) ==
                 Gdk::ModifierType(0);
    if (plain && keyval == GDK_KEY_space) {
        preview_selection();
        return true;
    }
    if (plain && (keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete)) {
        remove_attachments(selection_indexes());
        return true;
    }
    if (control && (keyval == GDK_KEY_c || keyval == GDK_KEY_C)) {
        copy_selection();
        return true;
    }
    if (control && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
        paste_from_clipboard();
        return true;
    }
    return false;
}

bool CVTComposerAttachmentViewController::paste_files(const std::vector<std::filesystem::path>& files) {
    // Only the first file of a drop or a paste is taken.
    return !files.empty() && add_external_attachment(files.front());
}

void CVTComposerAttachmentViewController::paste_from_clipboard() {
    struct Request {
        std::weak_ptr<CVTComposerAttachmentViewController> strip;
    };
    // The read finishes later, so the request lives on the heap and holds the strip weakly. The
    // callback takes ownership of it first, which frees it on every way out.
    auto* request = new Request{weak_from_this()};
    gdk_clipboard_read_value_async(view().get_clipboard()->gobj(), GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
                                   [](GObject* source, GAsyncResult* result, gpointer data) {
                                       std::unique_ptr<Request> request(static_cast<Request*>(data));
                                       g_autoptr(GError) error = nullptr;
                                       // The value belongs to the clipboard and must not be freed
                                       // here. It is null when the clipboard holds no file list or
                                       // the read fails.
                                       const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, &error);
                                       auto strip = request->strip.lock();
                                       if (!strip || !value) return;
                                       strip->paste_files(paths_of(value));
                                   },
                                   request);
}

// Puts copies on the clipboard instead of the working files, so a later paste still finds them
// after remove_attachments has deleted the originals. Files that fail to copy are left out, and if
// none succeeds the clipboard keeps its content.
void CVTComposerAttachmentViewController::copy_selection() {
    auto selected = attachments_at(selection_indexes());
    if (selected.empty()) return;
    auto folder = desktop_.temporary_folder();
    std::vector<std::filesystem::path> copies;
    for (const auto& attachment : selected) {
        if (auto copy = CVTAttachmentUtility::copy_attachment_to_folder(attachment.local_url.string(), attachment.name, folder.string()))
            copies.emplace_back(*copy);
    }
    if (copies.empty()) return;
    auto value = file_list_value(copies);
    view().get_clipboard()->set_content(Gdk::ContentProvider::create(value));
}

void CVTComposerAttachmentViewController::preview_selection() {
    auto selected = attachments_at(selection_indexes());
    // Does nothing before the strip is first mapped, as the controller does not exist yet. Of
    // several selected tiles, the first is shown.
    if (selected.empty() || !quick_look_controller) return;
    quick_look_controller->show(selected.front().local_url, selected.front().name);
}

// Lets plain Left and Right in the preview panel step through the tiles; other keys and modified
// arrows return false and are left to the panel. An arrow counts as handled even when the
// selection cannot move.
bool CVTComposerAttachmentViewController::preview_panel_handle_event(const PreviewPanelKey& event) {
    bool left = event.keyval == GDK_KEY_Left || event.keyval == GDK_KEY_KP_Left;
    bool right = event.keyval == GDK_KEY_Right || event.keyval == GDK_KEY_KP_Right;
    auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK;
    if ((!left && !right) || (event.modifiers & modifiers) != Gdk::ModifierType(0)) return false;
    auto indexes = selection_indexes();
    if (!indexes.empty() && !my_external_attachments.empty()) {
        // As the tile row's own arrows do: one tile selected, beside the first selected one, kept at the ends.
        std::size_t at = left ? *indexes.begin() : *indexes.rbegin();
        // With four tiles and {1, 2} selected, Left starts from 1 and goes to 0, while Right
        // starts from 2 and goes to 3. At either end the index stays put, and the tests avoid
        // going below zero in an unsigned value.
        if (left && at > 0) --at;
        if (right && at + 1 < my_external_attachments.size()) ++at;
        select({at});
    }
    // The preview reads the selection, so it has to come after the new tile is selected.
    preview_selection();
    return true;
}

// Carries out a tile's menu choice. Removing and revealing come first because they work without a
// Downloads folder; opening and exporting stop when there is none.
void CVTComposerAttachmentViewController::perform_attachment_action(const CVTComposerAttachment& attachment,
                                                                    cvt_composer_attachment_action action) {
    using enum cvt_composer_attachment_action;
    if (action == remove_attach) {
        // The attachment may have left the list since the menu was opened, and then there is
        // nothing to remove.
        if (auto index = index_of_attachment(attachment)) remove_attachments({*index});
        return;
    }
    if (action == show_in_finder_attach) return desktop_.reveal_file(attachment.local_url);
    // Open and export hand out a copy, never the working copy: they need the Downloads folder.
    auto downloads = desktop_.downloads_folder();
    if (!downloads) {
        log_warn("perform_attachment_action no Downloads folder");
        return;
    }
    if (action == open_attach) {
        auto copy = CVTAttachmentUtility::copy_attachment_to_folder(attachment.local_url.string(), attachment.name,
                                                                    downloads->string());
        if (!copy) return;
        // The copy is what the desktop would open, under its own name: a program, script or launcher waits
        // for the user's word, and a refused one does not stay behind.
        if (opens_as_program(*copy) && !desktop_.confirm_open(*copy)) {
            std::error_code ignored;
            std::filesystem::remove(*copy, ignored);
            return;
        }
        desktop_.open_file(*copy);
        return;
    }
    // Export asks for a destination folder, starting in Downloads, and reveals the finished copy
    // there.
    ToolbarFilePanel panel;
    panel.select_folder = true;
    panel.start_folder = *downloads;
    std::weak_ptr<CVTComposerAttachmentViewController> weak = weak_from_this();
    auto* window = root_ ? dynamic_cast<Gtk::Window*>(root_->get_root()) : nullptr;
    // The answer may come much later, so the attachment is captured by value and the strip weakly.
    // If the strip has gone or no folder was chosen, nothing is copied.
    desktop_.run_file_panel(window, panel, [weak, attachment](std::vector<std::filesystem::path> chosen) {
        auto strip = weak.lock();
        if (!strip || chosen.empty()) return;
        auto copy = CVTAttachmentUtility::copy_attachment_to_folder(attachment.local_url.string(), attachment.name,
                                                                    chosen.front().string());
        if (copy) strip->desktop_.reveal_file(*copy);
    });
}

}  // namespace vantor
