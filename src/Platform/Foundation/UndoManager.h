#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vantor {

// A window's undo and redo stacks. Undoing a step runs its closure; whatever the closure registers while
// undoing lands on the redo stack, and the other way round, so a step and its inverse alternate.
class UndoManager {
public:
    void register_undo(std::string action_name, std::function<void()> undo);
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // The name of the step that undo or redo would run next; empty when there is none.
    std::string undo_action_name() const { return undo_.empty() ? std::string() : undo_.back().name; }
    std::string redo_action_name() const { return redo_.empty() ? std::string() : redo_.back().name; }
    void undo();
    void redo();
    void remove_all_actions();

private:
    struct Step {
        std::string name;
        std::function<void()> run;
    };
    enum class Mode { normal, undoing, redoing };
    void run_last(std::vector<Step>& stack, Mode mode);
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    Mode mode_ = Mode::normal;
};

}  // namespace vantor
