/*
 * Chooses the swipe and menu commands for the selected mail, turns menus into GMenus, and reads
 * trees of action records. The builders keep no state between calls and return plain lists;
 * menu_item pairs an entry with its object, and gmenu splits the list into sections at the
 * separators. On the record side, flatten reduces groups to the single actions that may run, while
 * command_type finds the one kind that stands for a group. Both put sub-actions in record order
 * first, because their results depend on it.
 */
#include "CVTActionUtility.h"

#include <algorithm>

#include "Content/Neighbours/CVTPendingActions.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {
using enum cvt_action_type;
using Threads = std::vector<std::shared_ptr<CVTThread>>;

UIInfoPtr ui(cvt_action_type type) { return CVTActionUtility::ui_info(type); }
UIInfoPtr sep() { return CVTActionUtility::separator_info(); }

bool editing_draft(const Threads& threads) {
    return CVTThreadUtility::threads_have_local_draft(threads, local_draft_mode::editing);
}

// Read and star go by any thread, spam by all of them: of three threads with one unread and one in
// spam, the entries include mark_as_read and mark_as_spam.
void append_flags(UIInfos& out, const Threads& threads) {
    out.push_back(ui(CVTThreadUtility::threads_any_unread(threads) ? mark_as_read : mark_as_unread));
    out.push_back(ui(CVTThreadUtility::threads_any_starred(threads) ? mark_as_unstarred : mark_as_starred));
    out.push_back(ui(CVTThreadUtility::threads_all_spam(threads) ? mark_as_unspam : mark_as_spam));
}

// GTK's name of a key equivalent's character.
std::string key_name(const std::string& key) {
    if (key == "\b") return "BackSpace";
    if (key == "\n" || key == "\r") return "Return";
    if (key == "[") return "bracketleft";
    if (key == "]") return "bracketright";
    return key;
}
}  // namespace

// Either side can be a null pointer, meaning no command there. Threads all in drafts get no
// archive side, and neither does a selection with a local draft.
std::pair<UIInfoPtr, UIInfoPtr> CVTActionUtility::swipe_ui_infos(const Threads& threads) {
    UIInfoPtr first, second;
    bool all_drafts = CVTThreadUtility::threads_all_in_drafts(threads);
    if (!all_drafts && !CVTThreadUtility::threads_have_local_draft(threads, local_draft_mode::any)) {
        first = ui(CVTThreadUtility::threads_any_in_inbox(threads) ? archive : move_to_inbox);
    }
    // Tested before the draft case, so mail wholly in trash or wholly in spam is offered delete_
    // even while a draft is being edited.
    if (CVTThreadUtility::threads_all_trash(threads) || CVTThreadUtility::threads_all_spam(threads)) {
        second = ui(delete_);
    } else if (!(all_drafts && editing_draft(threads))) {
        second = ui(trash);
    }
    return {first, second};
}

// During draft editing the list is empty, or with extended_test holds just a separator and
// thread_info; gmenu drops the empty section that the leading separator would make.
UIInfos CVTActionUtility::thread_list_menu_infos(const Threads& threads, bool extended_test) {
    UIInfos out;
    if (!editing_draft(threads)) {
        out.insert(out.end(), {ui(reply), ui(reply_all), ui(forward), sep()});
        if (CVTThreadUtility::threads_any_in_inbox(threads)) out.push_back(ui(archive));
        if (!CVTThreadUtility::threads_all_trash(threads)) out.push_back(ui(trash));
        out.push_back(sep());
        append_flags(out, threads);
        out.push_back(sep());
        out.insert(out.end(), {ui(modify_label), ui(move_to)});
    }
    if (extended_test) out.insert(out.end(), {sep(), ui(thread_info)});
    return out;
}

// Folder checks use the message's own folders, so its entries can differ from its thread's; only
// the draft check looks at the thread. A null message, or one without a thread, gives an empty
// list.
UIInfos CVTActionUtility::message_menu_infos(const std::shared_ptr<CVTMessage>& message, bool extended_test) {
    UIInfos out;
    if (!message) return out;
    auto thread = message->thread();
    if (!thread) return out;
    if (!editing_draft({thread})) {
        auto has = [&](folder_type type) { return CVTMessageUtility::has_folder_of_type(*message, type); };
        out.push_back(ui(has(folder_type::inbox) ? archive : move_to_inbox));
        if (!has(folder_type::trash)) out.push_back(ui(trash));
        out.insert(out.end(), {sep(), ui(modify_label), ui(move_to), sep()});
        out.push_back(ui(has(folder_type::unread) ? mark_as_read : mark_as_unread));
        out.push_back(ui(has(folder_type::starred) ? mark_as_unstarred : mark_as_starred));
        out.push_back(ui(has(folder_type::spam) ? mark_as_unspam : mark_as_spam));
    }
    out.push_back(ui(print));
    if (extended_test) {
        out.insert(out.end(), {sep(), ui(show_message_render_content), ui(show_thread_render), ui(show_render_folder),
                               ui(show_message_folder), ui(fetch_icon)});
    }
    return out;
}

UIInfos CVTActionUtility::address_menu_infos() {
    return {ui(compose_custom), ui(copy_address), ui(add_to_address_book), ui(search_address)};
}

UIInfos CVTActionUtility::main_menu_infos(const Threads& threads) {
    UIInfos out{ui(refresh_inbox_action), sep(),           ui(compose),           ui(send_menu_attach_files),
                ui(send_menu_save_draft), ui(send_menu_message), ui(send_menu_and_archive), sep()};
    if (!threads.empty()) {
        const auto& first = threads.front();
        auto count = CVTThreadUtility::thread_messages(*first).size();
        // Only the front thread decides these entries. One message adds nothing, three add the
        // toggles and the stepping between messages, and five add expand_thread ahead of those.
        if (count >= 2) {
            if (count >= 4) out.push_back(ui(expand_thread));
            out.insert(out.end(), {ui(toggle_single_thread_message), ui(toggle_quote), ui(prev_thread_message),
                                   ui(next_thread_message)});
            if (!CVTThreadUtility::thread_attachments(*first, attachment_type_filter::all, 0).empty()) {
                out.push_back(ui(save_all_attachments));
            }
            out.push_back(sep());
        }
    }
    out.insert(out.end(), {ui(prev_message), ui(next_message), sep()});
    if (!editing_draft(threads)) {
        out.push_back(ui(CVTThreadUtility::threads_any_in_inbox(threads) ? archive : move_to_inbox));
        if (!CVTThreadUtility::threads_all_trash(threads)) out.push_back(ui(trash));
        out.insert(out.end(), {sep(), ui(modify_label), ui(move_to), sep()});
        append_flags(out, threads);
        out.insert(out.end(), {sep(), ui(reply), ui(reply_all), ui(forward)});
    }
    out.push_back(sep());
    return out;
}

CVTActionMenuItem CVTActionUtility::menu_item(const UIInfoPtr& info, CVTActionMenuObject object) {
    return {info, std::move(object)};
}

// Command with Shift (0x120000) gives 4 | 1 = 5. Control alone and Command with Option both give 4
// | 8 = 12, so key equivalents that differ only in this way share an accelerator.
std::uint32_t CVTActionUtility::gdk_modifiers(std::uint64_t mask) {
    std::uint32_t out = 0;
    if (mask & key_modifier::shift) out |= gdk_modifier::shift;
    if (mask & key_modifier::command) out |= gdk_modifier::control;
    if (mask & key_modifier::option) out |= gdk_modifier::alt;
    if (mask & key_modifier::control) out |= gdk_modifier::control | gdk_modifier::alt;
    return out;
}

// Modifiers are written in a fixed order before the key name, so "[" with Command and Shift
// becomes "<Control><Shift>bracketleft".
std::string CVTActionUtility::accelerator(const std::string& key, std::uint64_t mask) {
    if (key.empty() || mask == 0) return {};
    auto modifiers = gdk_modifiers(mask);
    std::string text;
    if (modifiers & gdk_modifier::control) text += "<Control>";
    if (modifiers & gdk_modifier::alt) text += "<Alt>";
    if (modifiers & gdk_modifier::shift) text += "<Shift>";
    return text + key_name(key);
}

CResource<GMenu, g_object_unref> CVTActionUtility::gmenu(const std::vector<CVTActionMenuItem>& items,
                                                         const std::string& action) {
    return gmenu(items, [&action](const CVTActionUIInfo&) { return action; });
}

CResource<GMenu, g_object_unref> CVTActionUtility::gmenu(
    const std::vector<CVTActionMenuItem>& items, const std::function<std::string(const CVTActionUIInfo&)>& action_for) {
    CResource<GMenu, g_object_unref> menu(g_menu_new());
    CResource<GMenu, g_object_unref> section(g_menu_new());
    // Empty sections are never attached, so leading, trailing and doubled separators leave no
    // trace. The attached section is held by the menu; a new GMenu must then take its place, or
    // later items would still go into the old one.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        }
        section.reset(g_menu_new());
    };
    for (const auto& item : items) {
        if (item.is_separator()) {
            close_section();
            continue;
        }
        const auto& info = *item.info;
        CResource<GMenuItem, g_object_unref> entry(g_menu_item_new(info.name.c_str(), nullptr));
        // The raw text travels as the target, so one action can serve many commands and recover
        // the type with action_type_from_raw; that action must take a string parameter. The new
        // variant is floating and the menu item takes it over, so no unref is needed.
        g_menu_item_set_action_and_target_value(entry.get(), action_for(info).c_str(),
                                                g_variant_new_string(std::string(raw_value(info.action_type)).c_str()));
        auto accel = accelerator(info.key_equivalent, info.key_equivalent_modifier_mask);
        if (!accel.empty()) g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
        if (info.image && info.image->image.bytes) {
            CResource<GIcon, g_object_unref> icon(g_bytes_icon_new(info.image->image.bytes.get()));
            g_menu_item_set_icon(entry.get(), icon.get());
        }
        // g_menu_append_item copies the entry's attributes, so entry can be released at the end of
        // each round.
        g_menu_append_item(section.get(), entry.get());
    }
    close_section();
    return menu;
}

std::vector<std::shared_ptr<CVTAction>> CVTActionUtility::pending_thread_actions(const CVTThread& thread) {
    return CVTPendingActions::pending_thread_actions(thread);
}

std::vector<std::shared_ptr<CVTAction>> CVTActionUtility::pending_message_actions(const CVTMessage& message) {
    return CVTPendingActions::pending_message_actions(message);
}

// A trash or delete_ record counts even when it lists no folder to remove.
bool CVTActionUtility::removes_from_folder(const CVTAction& action) {
    if (action.action_folders_remove_count() > 0) return true;
    auto type = action.action_type().value_or("");
    return type == raw_value(delete_) || type == raw_value(trash);
}

namespace {
void flatten_into(const std::vector<std::shared_ptr<CVTActionShadow>>& shadows,
                  std::vector<std::shared_ptr<CVTActionShadow>>& out) {
    for (const auto& shadow : shadows) {
        // A group marked not to run is skipped with everything beneath it, whatever the marks on
        // its sub-actions.
        if (!shadow || shadow->act_no_run != 0) continue;
        if (shadow->act_group != 0) {
            // A group's sub-actions are a set: put them in creation order (record order) first, so that the
            // stable sort below keeps it for actions created in the same instant.
            auto subs = shadow->actions_sub_shadow;
            std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->action.row < b->action.row; });
            flatten_into(subs, out);
        } else {
            out.push_back(shadow);
        }
    }
}
}  // namespace

std::vector<std::shared_ptr<CVTActionShadow>> CVTActionUtility::flatten(
    const std::vector<std::shared_ptr<CVTActionShadow>>& shadows) {
    std::vector<std::shared_ptr<CVTActionShadow>> out;
    flatten_into(shadows, out);
    // Dates order the whole list, not each group: a group with actions from 10 and 30 and a single
    // action from 20 come out as 10, 20, 30. Equal dates keep the order of the walk.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->act_create_date < b->act_create_date; });
    return out;
}

namespace {
std::string raw_type_of(const CVTActionShadow& shadow) { return shadow.act_type; }
std::string raw_type_of(const CVTAction& action) { return action.action_type().value_or(""); }

// The command of a node of a record tree, its sub-nodes given in creation order by `subs`.
template <class Node, class Subs>
std::optional<cvt_action_type> command_of(const Node& node, const Subs& subs) {
    // A node with children is judged by them alone; its own type is not read. If none of them
    // yields a known type the result is nothing, which command_type turns into none.
    auto children = subs(node);
    if (children.empty()) return action_type_from_raw(raw_type_of(node));
    std::optional<cvt_action_type> first;
    for (const auto& child : children) {
        auto kind = command_of(*child, subs);
        if (!kind) continue;
        if (!first) first = kind;
        // Ends the search at the first telling kind. Sub-actions mark_as_read, archive give
        // archive; mark_as_read, update_draft run to the end and give mark_as_read. Nested groups
        // take part with the kind found for them.
        if (*kind != mark_as_read && !is_draft_kind(*kind)) return kind;
    }
    return first;
}
}  // namespace

cvt_action_type CVTActionUtility::command_type(const CVTActionShadow& shadow) {
    auto subs = [](const CVTActionShadow& node) {
        auto children = node.actions_sub_shadow;
        std::ranges::stable_sort(children, {}, [](const auto& child) { return child->action.row; });
        return children;
    };
    return command_of(shadow, subs).value_or(none);
}

cvt_action_type CVTActionUtility::command_type(const CVTAction& action) {
    auto subs = [](const CVTAction& node) {
        auto children = node.sub_actions();
        std::ranges::stable_sort(children, {}, [](const auto& child) { return child->object_id(); });
        return children;
    };
    return command_of(action, subs).value_or(none);
}

// Compares object_id rather than pointers, so another object for the same record is found. Null
// entries are passed over but still counted in the index, and a null message gives nothing.
std::optional<std::size_t> CVTActionUtility::index_of_message(const std::shared_ptr<CVTMessage>& message,
                                                              const std::vector<std::shared_ptr<CVTMessage>>& messages) {
    if (!message) return std::nullopt;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] && messages[i]->object_id() == message->object_id()) return i;
    }
    return std::nullopt;
}

}  // namespace vantor
