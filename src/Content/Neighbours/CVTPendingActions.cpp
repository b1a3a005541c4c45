/*
 * Answers which stored actions may still run, and works out which labels a message should carry
 * once Gmail has answered a read. The three pending functions pass a record's own action list
 * through one filter. The label function pools the actions of the message and its thread, reduces
 * them to those that matter, then either answers from the stored folders or replays each action
 * over Gmail's list. It changes no record, so the caller has to apply the labels it returns.
 */
#include "CVTPendingActions.h"

#include <algorithm>
#include <set>

#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/PendingAction.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
std::vector<std::shared_ptr<CVTAction>> pending_of(const std::vector<std::shared_ptr<CVTAction>>& actions) {
    std::vector<std::shared_ptr<CVTAction>> out;
    for (auto& a : actions) {
        if (is_pending_action(*a)) out.push_back(a);
    }
    return out;
}

using Labels = std::vector<std::string>;

void add_label(Labels& labels, const std::string& label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
}

void remove_label(Labels& labels, const std::string& label) { std::erase(labels, label); }

// A folder without a Gmail label id is skipped, so the result can be shorter than the folder list.
Labels label_ids_of(const std::vector<std::shared_ptr<CVTFolder>>& folders) {
    Labels out;
    for (const auto& folder : folders) {
        if (auto id = folder->gmailLabelId()) out.push_back(*id);
    }
    return out;
}

// The labels an action adds and removes: its folders, and for a trash what Gmail's trash changes.
std::pair<Labels, Labels> label_change(const CVTAction& action) {
    auto added = label_ids_of(action.action_folders_add());
    auto removed = label_ids_of(action.action_folders_remove());
    if (action.action_type().value_or("") == action_type_text::trash) {
        // These go through add_label because the action's own folders may already have named the
        // same labels.
        add_label(added, "TRASH");
        add_label(removed, "INBOX");
        add_label(removed, "SPAM");
    }
    return {std::move(added), std::move(removed)};
}

bool is_done(const CVTAction& action) {
    return action.action_run_state() == static_cast<std::int16_t>(cvt_action_run_state::done);
}
}  // namespace

std::vector<std::string> CVTPendingActions::labels_after_local_actions(const CVTMessage& message,
                                                                       std::vector<std::string> gmail_labels,
                                                                       os::Date read_began) {
    std::vector<std::shared_ptr<CVTAction>> actions = message.actions();
    if (auto thread = message.thread()) {
        for (auto& action : thread->actions()) actions.push_back(std::move(action));
    }
    // The same action may be reached through both the message and its thread; its row identifies
    // it, and the second occurrence is dropped.
    std::set<std::int64_t> seen;
    std::erase_if(actions, [&](const std::shared_ptr<CVTAction>& action) {
        if (!seen.insert(action->row()).second) return true;
        bool pending = is_pending_action(*action);
        // An action finished at the very instant the read began is kept, since the read may have
        // missed it. With a read begun at 10:00, one done at 10:02 stays and one done at 9:58
        // goes. A done action without an update date is dropped.
        bool done_since = is_done(*action) && action->updateDate() && *action->updateDate() >= read_began;
        return !pending && !done_since;
    });
    if (actions.empty()) return gmail_labels;
    // Order decides the result when two actions touch one label: an add followed by a later remove
    // must end without it. An action without a date sorts as the default date.
    std::stable_sort(actions.begin(), actions.end(), [](const auto& a, const auto& b) {
        return a->date().value_or(os::Date{}) < b->date().value_or(os::Date{});
    });
    // A command still to run has applied its local effect alone: the message stays as the store holds it.
    if (std::any_of(actions.begin(), actions.end(), [](const auto& action) { return is_pending_action(*action); })) {
        return label_ids_of(message.folders());
    }
    // Only done actions reach this loop, because a single pending one has already led to the
    // return above.
    for (const auto& action : actions) {
        auto [added, removed] = label_change(*action);
        // Removing comes first, so a label that is in both lists ends up present. For a trash
        // without folders of its own, INBOX and UNREAD become UNREAD and TRASH. Replaying a change
        // the answer already holds alters no label's presence.
        for (const auto& label : removed) remove_label(gmail_labels, label);
        for (const auto& label : added) add_label(gmail_labels, label);
    }
    return gmail_labels;
}

// Looks at the message's own actions alone; those of its thread need pending_thread_actions.
std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_message_actions(const CVTMessage& message) {
    return pending_of(message.actions());
}

std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_thread_actions(const CVTThread& thread) {
    return pending_of(thread.actions());
}

std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_draft_actions(const CVTLocalMessage& draft) {
    return pending_of(draft.actions_draft());
}

}  // namespace vantor
