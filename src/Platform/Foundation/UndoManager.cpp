#include "UndoManager.h"

namespace vantor {

void UndoManager::register_undo(std::string action_name, std::function<void()> undo) {
    Step step{std::move(action_name), std::move(undo)};
    if (mode_ == Mode::undoing) {
        redo_.push_back(std::move(step));
        return;
    }
    undo_.push_back(std::move(step));
    // A new change forgets what could be redone; a redo's own inverse does not.
    if (mode_ == Mode::normal) redo_.clear();
}

void UndoManager::undo() { run_last(undo_, Mode::undoing); }

void UndoManager::redo() { run_last(redo_, Mode::redoing); }

void UndoManager::run_last(std::vector<Step>& stack, Mode mode) {
    if (stack.empty()) return;
    Step step = std::move(stack.back());
    stack.pop_back();
    mode_ = mode;
    step.run();
    mode_ = Mode::normal;
}

void UndoManager::remove_all_actions() {
    undo_.clear();
    redo_.clear();
}

}  // namespace vantor
