// The presentation table of the action types and its cache.
#include <mutex>

#include "CVTActionUtility.h"
#include "Platform/Foundation/MemoryCache.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
using enum cvt_action_type;
namespace mod = key_modifier;

const CVTActionColor hue190 = CVTActionColor::hue_of(190);
const CVTActionColor hue210 = CVTActionColor::hue_of(210);
const CVTActionColor hue320 = CVTActionColor::hue_of(320);
const CVTActionColor hue50 = CVTActionColor::hue_of(50);
const CVTActionColor grey = CVTActionColor::system("gray");
const CVTActionColor white = CVTActionColor::system("white");

const std::string delete_key = "\b";
const std::string return_key = "\n";

struct Row {
    cvt_action_type type;
    const char* title;
    const char* picture = nullptr;
    std::optional<CVTActionColor> tint;
    std::optional<CVTActionColor> swipe;
    bool destructive = false;
    std::string key;
    std::uint64_t modifiers = 0;
    std::string gmail1;
};

Row make_row(cvt_action_type type, const char* title, const char* picture = nullptr,
             std::optional<CVTActionColor> tint = std::nullopt, std::optional<CVTActionColor> swipe = std::nullopt,
             bool destructive = false, std::string key = {}, std::uint64_t modifiers = 0, std::string gmail1 = {}) {
    return Row{type, title, picture, std::move(tint), std::move(swipe), destructive, std::move(key), modifiers, std::move(gmail1)};
}

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        make_row(archive, "Archive", "swipe-archive", hue190, hue190, true, delete_key, 0, "e"),
        make_row(trash, "Trash", "swipe-delete", hue320, hue320, true, delete_key, mod::command),
        make_row(mark_as_read, "Mark as Read", "swipe-unread", hue210, grey),
        make_row(mark_as_unread, "Mark as Unread", "swipe-unread", hue210, grey),
        make_row(mark_as_starred, "Mark as Starred", "swipe-starred", hue210, hue50),
        make_row(mark_as_unstarred, "Remove Star", "swipe-starred", hue210, CVTActionColor::system("yellow")),
        make_row(mark_as_spam, "Mark as Spam", "swipe-spam", hue210, white, true),
        make_row(mark_as_unspam, "Mark as not spam", "swipe-spam", hue210, white, true),
        make_row(delete_, "Delete", "swipe-permanent-delete", hue320, CVTActionColor::system("red"), true),
        make_row(modify_label, "Label...", "swipe-move", hue210, grey, false, "l"),
        make_row(move_to, "Move To...", "swipe-move", hue210, grey, false, "v"),
        make_row(move_to_inbox, "To Inbox", "swipe-revert-toinbox", hue210, hue190),
        make_row(archive_all, "Archive All", "swipe-archive-all", hue210, hue210, true),
        make_row(clean_all, "Clean All", "swipe-archive", std::nullopt, hue210, true),
        make_row(snooze, "Snooze", nullptr, std::nullopt, white),
        make_row(refresh_inbox_action, "Refresh", nullptr, std::nullopt, std::nullopt, false, "r", mod::command | mod::option),
        make_row(compose, "Compose New Message", nullptr, std::nullopt, std::nullopt, false, "n", mod::command),
        make_row(reply, "Reply", "swipe-reply", hue210, white, false, "r", mod::command),
        make_row(reply_all, "Reply All", "swipe-replyall", hue210, white, false, "t", mod::option, "r"),
        make_row(forward, "Forward", "swipe-forward", hue210, white, false, "f", mod::command | mod::shift),
        make_row(editor, "Editor", nullptr, std::nullopt, white),
        make_row(compose_custom, "New Message", nullptr, std::nullopt, hue190),
        make_row(send_menu_message, "Send Message", nullptr, std::nullopt, std::nullopt, false, return_key, mod::command),
        make_row(send_menu_and_archive, "Send And Archive", nullptr, std::nullopt, std::nullopt, false, return_key,
         mod::command | mod::shift),
        make_row(send_menu_attach_files, "Attach files...", nullptr, std::nullopt, std::nullopt, false, "a", mod::command | mod::shift),
        make_row(send_menu_save_draft, "Save Draft", nullptr, std::nullopt, std::nullopt, false, "s", mod::command),
        make_row(prev_message, "Go to Previous Message", nullptr, std::nullopt, std::nullopt, false, "[", mod::command),
        make_row(next_message, "Go to Next Message", nullptr, std::nullopt, std::nullopt, false, "]", mod::command),
        make_row(show_select_message, "Show Message"),
        make_row(expand_thread, "Expand Thread", nullptr, std::nullopt, hue190, false, "e", mod::control),
        make_row(toggle_quote, "Open/Close Quote", nullptr, std::nullopt, hue190, false, "g", mod::control),
        make_row(toggle_single_thread_message, "Open/Close Thread Message", nullptr, std::nullopt, hue190, false, "o", mod::control),
        make_row(prev_thread_message, "Go to Previous Thread Message", nullptr, std::nullopt, hue190, false, "p"),
        make_row(next_thread_message, "Go to Next Thread Message", nullptr, std::nullopt, hue190, false, "n"),
        make_row(save_all_attachments, "Save All Attachments", nullptr, std::nullopt, hue190),
        make_row(open_message, "Open Message", nullptr, std::nullopt, white),
        make_row(modify_calendar, "Modify Calendar Event", nullptr, std::nullopt, white),
        make_row(delete_draft, "Delete Draft", nullptr, std::nullopt, CVTActionColor::system("red")),
        make_row(go_to_folder, "Go To...", nullptr, std::nullopt, hue190),
        make_row(show_go_to_folder, "Show Go To...", nullptr, std::nullopt, hue190),
        make_row(show_label_folder_menu, "Label Menu", nullptr, std::nullopt, hue190),
        make_row(show_move_folder_menu, "Move Menu", nullptr, std::nullopt, hue190),
        make_row(activate_search, "Search", nullptr, std::nullopt, hue190),
        make_row(spacebar, "Scroll", nullptr, std::nullopt, hue190),
        make_row(copy_address, "Copy", nullptr, std::nullopt, hue190),
        make_row(add_to_address_book, "Add to Contacts", nullptr, std::nullopt, hue190),
        make_row(search_address, "Search Address", "swipe-search", hue210, hue190),
        make_row(fetch_icon, "Fetch Icon"),
        make_row(show_thread_render, "Show Thread Render"),
        make_row(show_render_folder, "Show Render Folder"),
        make_row(show_message_render_content, "Show Message Render"),
        make_row(show_message_eml, "Show Eml"),
        make_row(show_message_folder, "Show Message Folder"),
        make_row(find_draft, "Find Draft"),
        make_row(get_draft, "Get Draft"),
        make_row(create_draft, "Create Draft"),
        make_row(update_draft, "Update Draft"),
        make_row(send_draft, "Send Draft"),
        make_row(act_account_group, "Account Group"),
        make_row(act_group, "Group"),
        make_row(print, "Print"),
        make_row(thread_info, "Info"),
    };
    return rows;
}

// Titles pass through the localisation lookup; this build carries the English texts only.
std::string localized(const char* text) { return text; }

std::shared_ptr<CVTActionUIInfo> build(cvt_action_type type) {
    auto info = std::make_shared<CVTActionUIInfo>();
    info->action_type = type;
    for (const auto& row : table()) {
        if (row.type != type) continue;
        info->name = localized(row.title);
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
    std::mutex mutex;
    MemoryCache<std::string, UIInfoPtr> entries;
};

Cache& cache() { return shared_object<Cache>(); }
}  // namespace

UIInfoPtr CVTActionUtility::ui_info(cvt_action_type type) {
    std::string key(raw_value(type));
    {
        std::lock_guard lock(cache().mutex);
        if (auto hit = cache().entries.object_for_key(key)) return *hit;
    }
    // Built outside the lock and stored only whole; two threads that miss together build equal infos.
    UIInfoPtr info = build(type);
    std::lock_guard lock(cache().mutex);
    if (auto hit = cache().entries.object_for_key(key)) return *hit;
    cache().entries.set_object(key, info);
    return info;
}

UIInfoPtr CVTActionUtility::separator_info() {
    auto info = std::make_shared<CVTActionUIInfo>();
    info->action_type = cvt_action_type::separator;
    return info;
}

}  // namespace vantor
