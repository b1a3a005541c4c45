#pragma once
#include <functional>
#include <memory>

#include "Animation.h"

namespace vantor::layers {

// The completion of a transaction: runs once the transaction is committed and every animation added
// while it was open has stopped.
struct CompletionGroup {
    std::function<void()> block;
    int pending = 0;
    bool committed = false;
    void animation_stopped();
    void fire_if_done();
};

// Groups property changes: whether they animate implicitly, how long and with which timing, and what runs
// when their animations end. Transactions nest; an inner one inherits the settings of the outer one.
// Without an open transaction, changes animate with the defaults (0.25 s, default timing).
class Transaction {
public:
    static void begin();
    static void commit();
    static bool disable_actions();
    static void set_disable_actions(bool disable);
    static double animation_duration();
    static void set_animation_duration(double seconds);
    static TimingFunction animation_timing_function();
    static void set_animation_timing_function(TimingFunction timing);
    static void set_completion_block(std::function<void()> block);
    static int depth();

    // Completion groups of every open transaction, innermost last: an animation counts for all of them.
    static std::vector<std::shared_ptr<CompletionGroup>> open_groups();
};

// A transaction that commits at the end of the scope.
class ScopedTransaction {
public:
    explicit ScopedTransaction(bool disable_actions = false) {
        Transaction::begin();
        if (disable_actions) Transaction::set_disable_actions(true);
    }
    ~ScopedTransaction() { Transaction::commit(); }
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

}  // namespace vantor::layers
