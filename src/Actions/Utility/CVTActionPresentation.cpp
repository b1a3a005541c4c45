// The presentation table of the action types and its cache.
#include <mutex>

#include "CVTActionUtility.h"
#include "Platform/Foundation/MemoryCache.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
using enum cvt_action_type;
namespace mod = key_modifier;

// Named colours for the rows below, used as picture tint, swipe colour or both: archive takes
// hue190 for both, mark_as_read takes hue210 as tint and grey for the swipe.
const CVTActionColor hue190 = CVTActionColor::hue_of(190);
const CVTActionColor hue210 = CVTActionColor::hue_of(210);
const CVTActionColor hue320 = CVTActionColor::hue_of(320);
const CVTActionColor hue50 = CVTActionColor::hue_of(50);
// When a colour is drawn, rgb_of() knows white, lightGray, gray, red and yellow by name and turns
// any other system name into black.
const CVTActionColor grey = CVTActionColor::system("gray");
const CVTActionColor white = CVTActionColor::system("white");

// Two actions share this key and differ only by modifier: alone it archives, with command it
// trashes.
const std::string delete_key = "\b";
// Shared in the same way: with command it sends, with command and shift it sends and archives.
const std::string return_key = "\n";

// One action's presentation in raw form: the title untranslated, the picture by resource name. An
// absent picture or swipe colour tells build() to leave that field as a new CVTActionUIInfo has
// it.
struct Row {
    cvt_action_type type;
    // Kept as source text because the table is built once per process; a translation stored here
    // would fix the language for good.
    const char* title;
    const char* picture = nullptr;
    // Read only together with a picture; without one it has no effect.
    std::optional<CVTActionColor> tint;
    std::optional<CVTActionColor> swipe;
    bool destructive = false;
    std::string key;
    std::uint64_t modifiers = 0;
    // A second key beside the one above, not a replacement: archive carries both the delete key
    // and "e".
    std::string gmail1;
};

// Arguments go by position, so a row that needs a late one must spell out those before it. The
// reply_all row gives all nine: its picture, tint hue210, swipe white, not destructive, "t" with
// option, and "r" as the second key. The thread_info row gives two and gets no picture, colours or
// keys.
Row make_row(cvt_action_type type, const char* title, const char* picture = nullptr,
             std::optional<CVTActionColor> tint = std::nullopt, std::optional<CVTActionColor> swipe = std::nullopt,
             bool destructive = false, std::string key = {}, std::uint64_t modifiers = 0, std::string gmail1 = {}) {
    return Row{type, title, picture, std::move(tint), std::move(swipe), destructive, std::move(key), modifiers, std::move(gmail1)};
}

const std::vector<Row>& table() {
    // Initialized on the first call, which the language makes thread-safe; build() relies on that,
    // as it runs without the cache's lock. Keep one row per type: the search stops at the first
    // match, so a second row would be ignored.
    static const std::vector<Row> rows{
        make_row(archive, N_("Archive"), "swipe-archive", hue190, hue190, true, delete_key, 0, "e"),
        make_row(trash, N_("Trash"), "swipe-delete", hue320, hue320, true, delete_key, mod::command),
        make_row(mark_as_read, N_("Mark as Read"), "swipe-unread", hue210, grey),
        make_row(mark_as_unread, N_("Mark as Unread"), "swipe-unread", hue210, grey),
        make_row(mark_as_starred, N_("Mark as Starred"), "swipe-starred", hue210, hue50),
        make_row(mark_as_unstarred, N_("Remove Star"), "swipe-starred", hue210, CVTActionColor::system("yellow")),
        make_row(mark_as_spam, N_("Mark as Spam"), "swipe-spam", hue210, white, true),
        make_row(mark_as_unspam, N_("Mark as not spam"), "swipe-spam", hue210, white, true),
        make_row(delete_, N_("Delete"), "swipe-permanent-delete", hue320, CVTActionColor::system("red"), true),
        make_row(modify_label, N_("Label..."), "swipe-move", hue210, grey, false, "l"),
        make_row(move_to, N_("Move To..."), "swipe-move", hue210, grey, false, "v"),
        make_row(move_to_inbox, N_("To Inbox"), "swipe-revert-toinbox", hue210, hue190),
        make_row(archive_all, N_("Archive All"), "swipe-archive-all", hue210, hue210, true),
        make_row(clean_all, N_("Clean All"), "swipe-archive", std::nullopt, hue210, true),
        make_row(snooze, N_("Snooze"), nullptr, std::nullopt, white),
        make_row(refresh_inbox_action, N_("Refresh"), nullptr, std::nullopt, std::nullopt, false, "r", mod::command | mod::option),
        make_row(compose, N_("Compose New Message"), nullptr, std::nullopt, std::nullopt, false, "n", mod::command),
        make_row(reply, N_("Reply"), "swipe-reply", hue210, white, false, "r", mod::command),
        make_row(reply_all, N_("Reply All"), "swipe-replyall", hue210, white, false, "t", mod::option, "r"),
        make_row(forward, N_("Forward"), "swipe-forward", hue210, white, false, "f", mod::command | mod::shift),
        make_row(editor, N_("Editor"), nullptr, std::nullopt, white),
        make_row(compose_custom, N_("New Message"), nullptr, std::nullopt, hue190),
        make_row(send_menu_message, N_("Send Message"), nullptr, std::nullopt, std::nullopt, false, return_key, mod::command),
        make_row(send_menu_and_archive, N_("Send And Archive"), nullptr, std::nullopt, std::nullopt, false, return_key,
         mod::command | mod::shift),
        make_row(send_menu_attach_files, N_("Attach files..."), nullptr, std::nullopt, std::nullopt, false, "a", mod::command | mod::shift),
        make_row(send_menu_save_draft, N_("Save Draft"), nullptr, std::nullopt, std::nullopt, false, "s", mod::command),
        make_row(prev_message, N_("Go to Previous Message"), nullptr, std::nullopt, std::nullopt, false, "[", mod::command),
        make_row(next_message, N_("Go to Next Message"), nullptr, std::nullopt, std::nullopt, false, "]", mod::command),
        make_row(show_select_message, N_("Show Message")),
        make_row(expand_thread, N_("Expand Thread"), nullptr, std::nullopt, hue190, false, "e", mod::control),
        make_row(toggle_quote, N_("Open/Close Quote"), nullptr, std::nullopt, hue190, false, "g", mod::control),
        make_row(toggle_single_thread_message, N_("Open/Close Thread Message"), nullptr, std::nullopt, hue190, false, "o", mod::control),
        make_row(prev_thread_message, N_("Go to Previous Thread Message"), nullptr, std::nullopt, hue190, false, "p"),
        make_row(next_thread_message, N_("Go to Next Thread Message"), nullptr, std::nullopt, hue190, false, "n"),
        make_row(save_all_attachments, N_("Save All Attachments"), nullptr, std::nullopt, hue190),
        make_row(open_message, N_("Open Message"), nullptr, std::nullopt, white),
        make_row(modify_calendar, N_("Modify Calendar Event"), nullptr, std::nullopt, white),
        make_row(delete_draft, N_("Delete Draft"), nullptr, std::nullopt, CVTActionColor::system("red")),
        make_row(go_to_folder, N_("Go To..."), nullptr, std::nullopt, hue190),
        make_row(show_go_to_folder, N_("Show Go To..."), nullptr, std::nullopt, hue190),
        make_row(show_label_folder_menu, N_("Label Menu"), nullptr, std::nullopt, hue190),
        make_row(show_move_folder_menu, N_("Move Menu"), nullptr, std::nullopt, hue190),
        make_row(activate_search, N_("Search"), nullptr, std::nullopt, hue190),
        make_row(spacebar, N_("Scroll"), nullptr, std::nullopt, hue190),
        make_row(copy_address, N_("Copy"), nullptr, std::nullopt, hue190),
        make_row(add_to_address_book, N_("Add to Contacts"), nullptr, std::nullopt, hue190),
        make_row(search_address, N_("Search Address"), "swipe-search", hue210, hue190),
        make_row(fetch_icon, N_("Fetch Icon")),
        make_row(show_thread_render, N_("Show Thread Render")),
        make_row(show_render_folder, N_("Show Render Folder")),
        make_row(show_message_render_content, N_("Show Message Render")),
        make_row(show_message_eml, N_("Show Eml")),
        make_row(show_message_folder, N_("Show Message Folder")),
        make_row(find_draft, N_("Find Draft")),
        make_row(get_draft, N_("Get Draft")),
        make_row(create_draft, N_("Create Draft")),
        make_row(update_draft, N_("Update Draft")),
        make_row(send_draft, N_("Send Draft")),
        make_row(act_account_group, N_("Account Group")),
        make_row(act_group, N_("Group")),
        make_row(print, N_("Print")),
        make_row(thread_info, N_("Info")),
    };
    return rows;
}

// Copies the type's row into a new info. A type without a row, such as none, is no error: it gets
// an info that carries the type and otherwise the constructor's defaults.
std::shared_ptr<CVTActionUIInfo> build(cvt_action_type type) {
    auto info = std::make_shared<CVTActionUIInfo>();
    info->action_type = type;
    // A linear search is enough here, since ui_info() caches the result.
    for (const auto& row : table()) {
        if (row.type != type) continue;
        // Translated now and then cached, so a cached info keeps the language it was built in.
        info->name = localized(row.title);
        // Without a picture the constructor's "unread" image stays. A picture whose resource
        // cannot be loaded yields nullopt, which replaces that default with no image.
        if (row.picture) info->image = action_image(row.picture, row.tint);
        if (row.swipe) info->swipe_color = *row.swipe;
        info->destructive = row.destructive;
        info->key_equivalent = row.key;
        info->key_equivalent_modifier_mask = row.modifiers;
        info->gmail1_key_equivalent = row.gmail1;
        break;
    }
    return info;
}

// The services' built infos, by action type.
struct Cache {
    // Guards entries; held for lookups and stores, not while an info is built.
    std::mutex mutex;
    MemoryCache<std::string, UIInfoPtr> entries;
};

Cache& cache() { return shared_object<Cache>(); }
}  // namespace

// Returns the shared info of a type, never null, building it on the first request. Callers get a
// pointer to const because the same object is handed to others.
UIInfoPtr CVTActionUtility::ui_info(cvt_action_type type) {
    std::string key(raw_value(type));
    {
        std::lock_guard lock(cache().mutex);
        // The pointer is copied out before the lock is released, so the caller's info outlives any
        // change to the cache.
        if (auto hit = cache().entries.object_for_key(key)) return *hit;
    }
    // Built outside the lock and stored only whole; two threads that miss together build equal infos.
    UIInfoPtr info = build(type);
    std::lock_guard lock(cache().mutex);
    // Another thread may have stored its info during the build. Taking that one and dropping ours
    // gives both callers the same object.
    if (auto hit = cache().entries.object_for_key(key)) return *hit;
    cache().entries.set_object(key, info);
    return info;
}

// Makes a new info on each call, outside the cache. CVTActionMenuItem::is_separator() goes by the
// action type alone, so no row is needed.
UIInfoPtr CVTActionUtility::separator_info() {
    auto info = std::make_shared<CVTActionUIInfo>();
    info->action_type = cvt_action_type::separator;
    return info;
}

}  // namespace vantor
