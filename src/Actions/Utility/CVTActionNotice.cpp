/*
 * Decides from a command's whole tree of records whether it ended in failure, and words the alert.
 * From the record that settled, tell_if_given_up climbs to the top, returns while still_to_run
 * finds a leaf that may run, and takes the failed leaf from given_up. The command's name and the
 * stored error form the text, which tell_user shows after the commit.
 */
#include "CVTActionNotice.h"

#include <algorithm>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "CVTActionUtility.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
constexpr std::string_view notice_domain = "Actions";

std::int16_t raw_state(cvt_action_run_state state) { return static_cast<std::int16_t>(state); }

// Only leaves count; a group's own state is ignored. A failed leaf not marked no-run still counts
// as one to run, so a failure between tries raises no alert.
bool still_to_run(const CVTAction& action) {
    auto subs = action.sub_actions();
    if (subs.empty()) {
        auto state = action.action_run_state();
        return action.action_no_run() != 1 && state != raw_state(cvt_action_run_state::done) &&
               state != raw_state(cvt_action_run_state::canceled);
    }
    return std::ranges::any_of(subs, [](const auto& sub) { return still_to_run(*sub); });
}

// The first record under the action (or the action) that failed and was given up.
std::shared_ptr<const CVTAction> given_up(const std::shared_ptr<const CVTAction>& action) {
    auto subs = action->sub_actions();
    if (subs.empty()) {
        // Both are needed: failed alone may be tried again, and no-run alone is no failure.
        bool failed = action->action_run_state() == raw_state(cvt_action_run_state::failed) && action->action_no_run() == 1;
        return failed ? action : nullptr;
    }
    // A fixed order by id, so the same failure is reported whatever order the relation returns.
    std::ranges::sort(subs, {}, [](const auto& sub) { return sub->object_id(); });
    for (const auto& sub : subs) {
        if (auto found = given_up(sub)) return found;
    }
    return nullptr;
}
}  // namespace

void tell_user(const std::string& text) {
    if (const auto& show = CVTAccountsHooks::shared().show_error) show(CVTError::platform(notice_domain, 0, text));
}

void tell_if_given_up(const CVTAction& action) {
    auto top = std::static_pointer_cast<const CVTAction>(action.shared_from_this());
    while (auto up = top->parent_action()) top = up;
    // While a record of the command may still run, it is not over: the last one to settle speaks for it.
    if (still_to_run(*top)) return;
    // If one sub-action was given up while another still ran, the return above kept quiet; when
    // the other is done, its own call finds the earlier failure here.
    auto failed = given_up(top);
    if (!failed) return;
    // Drafts tell their own failures where the user writes them.
    auto failed_kind = action_type_from_raw(failed->action_type().value_or(""));
    if (failed_kind && is_draft_kind(*failed_kind)) return;
    auto kind = CVTActionUtility::command_type(*top);
    if (kind == cvt_action_type::none || is_draft_kind(kind)) return;
    auto info = CVTActionUtility::ui_info(kind);
    if (!info || info->name.empty()) return;
    const auto& name = info->name;
    std::string text;
    if (top->action_is_undo() == 1) {
        text = format_text("Undo %s could not be done on Gmail and was given up", name);
    } else if (top->action_is_redo() == 1) {
        text = format_text("Redo %s could not be done on Gmail and was given up", name);
    } else {
        text = format_text("%s could not be done on Gmail and was given up", name);
    }
    if (auto error = failed->action_error(); error && !error->empty()) text += ": " + localized(*error);
    // The lambda holds a copy of the text and no record, as it runs after this function has
    // returned.
    action.context().after_commit([text] { tell_user(text); });
}

}  // namespace vantor
