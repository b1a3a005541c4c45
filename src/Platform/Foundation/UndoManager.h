#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantor {

// A window's undo and redo stacks of named groups. Undoing a group runs its steps, last registered first;
// whatever is registered while undoing lands on the redo stack, and the other way round, so a step and its
// inverse alternate. Steps registered outside an open group form a group of their own, unless grouping by
// event is on, where they join the group of the current event until end_event. Main thread only.
class UndoManager {
public:
    // One step in a group of its own named action_name.
    void register_undo(std::string action_name, std::function<void()> undo);

    // Explicit groups: steps registered between begin and end form one undo entry; the name is set inside.
    void begin_undo_grouping();
    void end_undo_grouping();
    void register_undo_step(std::function<void()> undo);
    void set_action_name(std::string name);
    int grouping_level() const { return level_; }

    // Grouping by event: while on, loose steps gather in one group until end_event closes it.
    bool groups_by_event() const { return groups_by_event_; }
    void set_groups_by_event(bool on);
    void end_event();

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // The name of the group that undo or redo would run next; empty when there is none.
    std::string undo_action_name() const { return undo_.empty() ? std::string() : undo_.back().name; }
    std::string redo_action_name() const { return redo_.empty() ? std::string() : redo_.back().name; }
    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    bool is_undoing() const { return mode_ == Mode::undoing; }
    bool is_redoing() const { return mode_ == Mode::redoing; }
    void undo();
    void redo();

    // For an undo or redo whose work finishes later: take change_mark() when it starts, then file its
    // inverse once it succeeded. After an undo the step goes on the redo stack, unless a new change was made
    // in between (which forgot what could be redone); after a redo it goes on the undo stack.
    std::uint64_t change_mark() const { return changes_; }
    void register_inverse(bool after_undo, std::uint64_t mark, std::string name, std::function<void()> step);
    void remove_all_actions();

    // Observers hear every change of the stacks (a step filed, undone, redone or forgotten), so what shows
    // the next undo and redo can follow, also when an inverse is filed long after its undo ran.
    int add_change_observer(std::function<void()> observer);
    void remove_change_observer(int token);

private:
    struct Group {
        std::string name;
        std::vector<std::function<void()>> steps;
    };
    enum class Mode { normal, undoing, redoing };
    void run_last(std::vector<Group>& stack, Mode mode);
    void file(Group group);
    void changed();
    std::vector<Group> undo_;
    std::vector<Group> redo_;
    Group open_;
    int level_ = 0;
    bool groups_by_event_ = false;
    bool event_group_open_ = false;
    Mode mode_ = Mode::normal;
    std::uint64_t changes_ = 0;
    std::map<int, std::function<void()>> observers_;
    int next_observer_ = 1;
};

}  // namespace vantor
