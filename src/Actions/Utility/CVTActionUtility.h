#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "CVTActionMenuItem.h"
#include "CVTActionUIInfo.h"
#include "Platform/Foundation/CResource.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

class CVTAction;
class CVTMessage;
class CVTThread;
namespace os {
class Context;
using Transaction = Context;
}  // namespace os

using UIInfos = std::vector<UIInfoPtr>;

// The modifier masks of the toolkit (GDK's values), mapped from the platform's flags: Command is Control,
// Option is Alt, and Control, which Command has taken, is Control with Alt.
namespace gdk_modifier {
inline constexpr std::uint32_t shift = 1u << 0;
inline constexpr std::uint32_t control = 1u << 2;
inline constexpr std::uint32_t alt = 1u << 3;
}  // namespace gdk_modifier

// What the rest of the system shares around actions: the presentation of each type, the menus made from it,
// and the record operations of the pipeline.
struct CVTActionUtility {
    // --- presentation ---
    // The type's presentation, built once and then shared (safe from any thread).
    static UIInfoPtr ui_info(cvt_action_type type);
    // A separator entry of its own, never cached.
    static UIInfoPtr separator_info();

    // --- menus, built afresh from the current selection (main thread, main-context records) ---
    // The archive side and the trash side of a row's swipe.
    static std::pair<UIInfoPtr, UIInfoPtr> swipe_ui_infos(const std::vector<std::shared_ptr<CVTThread>>& threads);
    static UIInfos thread_list_menu_infos(const std::vector<std::shared_ptr<CVTThread>>& threads, bool extended_test = false);
    static UIInfos message_menu_infos(const std::shared_ptr<CVTMessage>& message, bool extended_test = false);
    static UIInfos address_menu_infos();
    static UIInfos main_menu_infos(const std::vector<std::shared_ptr<CVTThread>>& threads);
    static CVTActionMenuItem menu_item(const UIInfoPtr& info, CVTActionMenuObject object);

    // The toolkit's form of a menu: a GMenu whose separators start new sections, each item titled with the
    // info's name, calling `action` (a detailed action name such as "win.run-action") with the type's raw text
    // as target, with its accelerator ("<Control>r") and its picture as icon.
    static CResource<GMenu, g_object_unref> gmenu(const std::vector<CVTActionMenuItem>& items, const std::string& action);
    // The same, each item calling the action `action_for` names for its info (items of one menu may need
    // separate enabling).
    static CResource<GMenu, g_object_unref> gmenu(const std::vector<CVTActionMenuItem>& items,
                                                  const std::function<std::string(const CVTActionUIInfo&)>& action_for);
    // The accelerator text of a key equivalent, empty for none and for a bare key (bare keys are never
    // application accelerators: the window's key handler takes them).
    static std::string accelerator(const std::string& key, std::uint64_t mask);
    static std::uint32_t gdk_modifiers(std::uint64_t mask);

    // --- record operations ---
    static std::vector<std::shared_ptr<CVTAction>> pending_thread_actions(const CVTThread& thread);
    static std::vector<std::shared_ptr<CVTAction>> pending_message_actions(const CVTMessage& message);
    // It removes a folder, or it is a trash or a delete.
    static bool removes_from_folder(const CVTAction& action);
    // The runnable single actions, groups replaced by their runnable sub-actions, sorted stably by creation.
    static std::vector<std::shared_ptr<CVTActionShadow>> flatten(const std::vector<std::shared_ptr<CVTActionShadow>>& shadows);
    // The command a record was made for, which names its undo step: its own kind, or, for a group, the kind of
    // its first record (in creation order) that is neither a draft upload nor the mark-as-read an archive or a
    // trash of unread mail brings with it; a group of those alone is its first record's kind.
    static cvt_action_type command_type(const CVTActionShadow& shadow);
    static cvt_action_type command_type(const CVTAction& action);
    // Whether undo_redo_action can take a single record of the kind back.
    static bool can_invert(cvt_action_type kind);
    // A new record in the transaction that takes the action back (undo) or does it again (redo), linked to
    // it and, when given, under the parent; a group gives a group of such records, leaving out its draft
    // uploads (a draft once on Gmail stays there). Throws action_error missing_action_type,
    // missing_sub_actions, or missing_undo_action for a kind that has no inverse (or a group of uploads only).
    static std::shared_ptr<CVTAction> undo_redo_action(const std::shared_ptr<CVTAction>& action,
                                                       const std::shared_ptr<CVTAction>& parent, bool undo,
                                                       os::Transaction& transaction);
    static std::optional<std::size_t> index_of_message(const std::shared_ptr<CVTMessage>& message,
                                                       const std::vector<std::shared_ptr<CVTMessage>>& messages);
};

}  // namespace vantor
