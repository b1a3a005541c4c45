/*
 * Keeps a stack of nested transactions, each with optional settings and a shared completion group.
 * Setters write to the innermost one; getters search outwards for the first value set and
 * otherwise fall back to a default. Commit removes the innermost transaction, while its group
 * lives on for whoever still holds it from open_groups().
 */
#include "Transaction.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "Platform/Foundation/SharedObjects.h"

namespace vantor::layers {

namespace {

struct Frame {
    std::optional<bool> disable_actions;
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
};

// The open transactions, innermost last (main thread).
struct TransactionStack {
    std::vector<Frame> frames;
};

std::vector<Frame>& stack() { return shared_object<TransactionStack>().frames; }

template <class T, class Field>
std::optional<T> innermost(Field field) {
    auto& frames = stack();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        // Tests whether a value is set, not the value itself: an inner disable_actions of false
        // overrides an outer true.
        if ((*it).*field) return (*it).*field;
    }
    return std::nullopt;
}

}  // namespace

void CompletionGroup::animation_stopped() {
    if (pending > 0) --pending;
    fire_if_done();
}

void CompletionGroup::fire_if_done() {
    // Commit and the last stopped animation can come in either order; whichever is later gets past
    // this test.
    if (!committed || pending > 0 || !block) return;
    // The block is taken out before it runs, so a nested call finds none and it runs only once.
    auto run = std::move(block);
    block = nullptr;
    run();
}

void Transaction::begin() { stack().emplace_back(); }

void Transaction::commit() {
    auto& frames = stack();
    if (frames.empty()) throw std::logic_error("Transaction::commit without begin");
    // The group is held before the pop destroys its frame. The block then runs with this
    // transaction already closed, at once if nothing is pending.
    auto group = frames.back().group;
    frames.pop_back();
    group->committed = true;
    group->fire_if_done();
}

bool Transaction::disable_actions() { return innermost<bool>(&Frame::disable_actions).value_or(false); }

void Transaction::set_disable_actions(bool disable) {
    if (!stack().empty()) stack().back().disable_actions = disable;
}

double Transaction::animation_duration() { return innermost<double>(&Frame::duration).value_or(0.25); }

void Transaction::set_animation_duration(double seconds) {
    if (!stack().empty()) stack().back().duration = seconds;
}

TimingFunction Transaction::animation_timing_function() {
    return innermost<TimingFunction>(&Frame::timing).value_or(TimingFunction::default_timing());
}

void Transaction::set_animation_timing_function(TimingFunction timing) {
    if (!stack().empty()) stack().back().timing = timing;
}

void Transaction::set_completion_block(std::function<void()> block) {
    // Replaces a block set earlier in the same transaction; with none open, the block is dropped
    // without running.
    if (!stack().empty()) stack().back().group->block = std::move(block);
}

int Transaction::depth() { return int(stack().size()); }

std::vector<std::shared_ptr<CompletionGroup>> Transaction::open_groups() {
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    for (auto& frame : stack()) groups.push_back(frame.group);
    return groups;
}

}  // namespace vantor::layers
