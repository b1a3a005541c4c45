#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantor {

#define VANTOR_ACTION_TYPES(X)                                                                      \
    X(none, "action_none") X(archive, "action_archive") X(trash, "action_trash")                    \
    X(mark_as_read, "action_mark_as_read") X(mark_as_unread, "action_mark_as_unread")               \
    X(mark_as_starred, "action_mark_as_starred") X(mark_as_unstarred, "action_mark_as_unstarred")   \
    X(mark_as_spam, "action_mark_as_spam") X(mark_as_unspam, "action_mark_as_unspam")               \
    X(delete_, "action_delete") X(modify_label, "action_modify_label") X(move_to, "action_move_to") \
    X(move_to_inbox, "action_move_to_inbox") X(archive_all, "action_archive_all")                   \
    X(clean_all, "action_clean_all") X(snooze, "action_snooze")                                     \
    X(refresh_inbox_action, "action_refresh") X(compose, "action_compose") X(reply, "action_reply") \
    X(reply_all, "action_replyall") X(forward, "action_forward") X(editor, "action_editor")         \
    X(compose_custom, "action_compose_custom") X(send_menu_message, "action_send_menu_message")      \
    X(send_menu_and_archive, "action_send_menu_and_archive")                                        \
    X(send_menu_attach_files, "action_send_menu_attach_files")                                      \
    X(send_menu_save_draft, "action_send_menu_save_draft") X(prev_message, "action_prev_message")   \
    X(next_message, "action_next_message") X(show_select_message, "action_show_select_message")     \
    X(expand_thread, "action_expand_thread") X(toggle_quote, "action_toggle_quote")                 \
    X(toggle_single_thread_message, "action_toggle_thread_message")                                 \
    X(prev_thread_message, "action_prev_thread_message")                                            \
    X(next_thread_message, "action_next_thread_message")                                            \
    X(save_all_attachments, "action_save_all_attachments") X(fetch_icon, "action_fetch_icon")       \
    X(show_thread_render, "action_show_thread_render") X(show_render_folder, "action_show_render_folder") \
    X(show_message_render_content, "action_show_message_content")                                   \
    X(show_message_eml, "action_show_message_eml") X(show_message_folder, "action_show_message_folder") \
    X(open_message, "action_open_message") X(modify_calendar, "action_modify_calendar")             \
    X(find_draft, "action_find_draft") X(get_draft, "action_get_draft")                             \
    X(create_draft, "action_create_draft") X(update_draft, "action_update_draft")                   \
    X(delete_draft, "action_delete_draft") X(send_draft, "action_send_draft")                       \
    X(go_to_folder, "action_go_to_folder") X(show_go_to_folder, "action_show_go_to_folder")         \
    X(show_label_folder_menu, "action_show_label_folder_menu")                                      \
    X(show_move_folder_menu, "action_show_move_folder_menu")                                        \
    X(activate_search, "action_activate_search") X(spacebar, "action_spacebar")                     \
    X(copy_address, "action_copy_address") X(add_to_address_book, "action_add_to_address_book")     \
    X(search_address, "action_search_address") X(act_account_group, "action_account_group")         \
    X(act_group, "action_group") X(print, "action_print") X(separator, "action_separator")          \
    X(thread_info, "action_thread_info")

// Every command a user can give, numbered 0 to 63. The raw text is its identity: the stored action_type, the
// key of the presentation cache and the identifier of swipe actions. `delete_` is the case "delete".
enum class cvt_action_type : std::uint8_t {
#define VANTOR_ACTION_CASE(name, raw) name,
    VANTOR_ACTION_TYPES(VANTOR_ACTION_CASE)
#undef VANTOR_ACTION_CASE
};

inline constexpr int action_type_count = 64;

// The stored text of the case ("action_archive").
std::string_view raw_value(cvt_action_type type);
// The case whose raw text is exactly `raw` (case-sensitive), or nothing.
std::optional<cvt_action_type> action_type_from_raw(std::string_view raw);
// The case name as the logs print it ("delete" for delete_).
std::string_view case_name(cvt_action_type type);

// Where the action manager routes a command: the interface dispatcher, the composer, or stored records.
enum class action_route { interface, composer, stored };
action_route route_of(cvt_action_type type);

// A draft kind (find_draft to send_draft), run on the sender queue.
bool is_draft_kind(cvt_action_type type);

}  // namespace vantor
