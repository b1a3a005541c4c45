/*
 * Turns registered closures into groups on two stacks. Every entry point ends up filling open_ or
 * filing a group, and mode_ decides which stack file() pushes to. Undo and redo share run_last,
 * which pops a group and runs its steps inside a fresh open group, so whatever those steps
 * register becomes the opposite entry.
 */
#include "UndoManager.h"

#include <stdexcept>

namespace vantor {

void UndoManager::file(Group group) {
    // A group that gathered no steps leaves no entry and does not clear the redo stack.
    if (group.steps.empty()) return;
    if (mode_ == Mode::undoing) {
        redo_.push_back(std::move(group));
    } else {
        undo_.push_back(std::move(group));
        // A new change forgets what could be redone; a redo's own inverse does not.
        if (mode_ == Mode::normal) {
            redo_.clear();
            ++changes_;
        }
    }
    changed();
}

void UndoManager::changed() {
    // Iterating over a copy lets an observer add or remove observers; one removed by an earlier
    // observer is skipped.
    auto copy = observers_;
    for (auto& [token, observer] : copy) {
        if (observers_.contains(token)) observer();
    }
}

int UndoManager::add_change_observer(std::function<void()> observer) {
    observers_.emplace(next_observer_, std::move(observer));
    return next_observer_++;
}

void UndoManager::remove_change_observer(int token) { observers_.erase(token); }

void UndoManager::register_inverse(bool after_undo, std::uint64_t mark, std::string name, std::function<void()> step) {
    Group group{std::move(name), {std::move(step)}};
    if (after_undo) {
        // A mark taken at 4 no longer matches once a new change has made changes_ 5, so the late
        // inverse is dropped.
        if (mark != changes_) return;
        redo_.push_back(std::move(group));
    } else {
        undo_.push_back(std::move(group));
    }
    changed();
}

void UndoManager::register_undo(std::string action_name, std::function<void()> undo) {
    if (level_ > 0) {
        open_.steps.push_back(std::move(undo));
        open_.name = std::move(action_name);
        return;
    }
    file(Group{std::move(action_name), {std::move(undo)}});
}

void UndoManager::begin_undo_grouping() {
    // Only the outermost begin resets open_; nested groups merge into it.
    if (level_++ == 0) open_ = Group{};
}

void UndoManager::end_undo_grouping() {
    if (level_ == 0) throw std::logic_error("end_undo_grouping without an open group");
    if (--level_ == 0) {
        event_group_open_ = false;
        file(std::move(open_));
        open_ = Group{};
    }
}

void UndoManager::register_undo_step(std::function<void()> undo) {
    if (level_ == 0 && groups_by_event_) {
        begin_undo_grouping();
        event_group_open_ = true;
    }
    if (level_ > 0) {
        open_.steps.push_back(std::move(undo));
        return;
    }
    file(Group{{}, {std::move(undo)}});
}

void UndoManager::set_action_name(std::string name) {
    if (level_ > 0) {
        open_.name = std::move(name);
    } else if (mode_ == Mode::undoing && !redo_.empty()) {
        redo_.back().name = std::move(name);
    } else if (!undo_.empty()) {
        undo_.back().name = std::move(name);
    } else {
        return;
    }
    changed();
}

void UndoManager::set_groups_by_event(bool on) { groups_by_event_ = on; }

void UndoManager::end_event() {
    if (event_group_open_) end_undo_grouping();
}

void UndoManager::undo() { run_last(undo_, Mode::undoing); }

void UndoManager::redo() { run_last(redo_, Mode::redoing); }

void UndoManager::run_last(std::vector<Group>& stack, Mode mode) {
    // Closing the event's group first makes its steps the newest entry, the one undo then takes.
    end_event();
    if (stack.empty()) return;
    Group group = std::move(stack.back());
    stack.pop_back();
    mode_ = mode;
    // What the steps register while they run is one group, named like the one undone unless they name it.
    begin_undo_grouping();
    open_.name = group.name;
    for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step) (*step)();
    end_undo_grouping();
    // Reset only after the group is closed, because file() picks the stack by mode_.
    mode_ = Mode::normal;
    changed();
}

void UndoManager::remove_all_actions() {
    undo_.clear();
    redo_.clear();
    changed();
}

}  // namespace vantor
