#pragma once
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Operation.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// A list result, as op_map and op_reduce build them.
using AnyList = std::vector<std::any>;

// The operation every piece of work derives from: a result, the first error, a parent and children run
// strictly one after another on its own serial sub-queue, four blocks and the chain flags.
class CVTBaseOperation : public Operation {
public:
    enum class State { ready, executing, finished };
    enum class chain_mode { op_none, op_map, op_reduce, op_last, op_last_good, op_class, op_first };

    using Ptr = std::shared_ptr<CVTBaseOperation>;
    using ThrowingBlock = std::function<void(const Ptr& op)>;  // may throw CVTError
    using Block = std::function<void(const Ptr& op)>;

    CVTBaseOperation();
    ~CVTBaseOperation() override;

    // Flags. Set them before the operation is queued.
    bool log_error = true;
    bool interrupt_chain = false;
    bool interrupt_chain_on_result = false;
    bool ensure_execution = false;
    bool error_interrupt_chain = true;
    bool cancel_interrupt_chain = true;
    bool propagate_error_to_parent = true;
    bool enable_op_log = false;

    ThrowingBlock input_block;
    ThrowingBlock execute_block;
    Block complete_block;
    Block end_block;

    // State and results.
    State state() const { return state_.load(); }
    std::optional<std::any> result() const;
    std::optional<CVTError> error() const;
    bool propagated_error() const { return propagated_error_.load(); }
    Ptr parent() const;
    std::vector<Ptr> children_ops() const;
    // The serial queue children run on, made when first asked for: most operations have no children.
    OperationQueue& sub_queue();

    template <class T>
    std::optional<T> result_as() const {
        auto value = result();
        if (!value) return std::nullopt;
        if (auto* typed = std::any_cast<T>(&*value)) return *typed;
        return std::nullopt;
    }

    // Platform operation.
    void start() override;
    bool is_executing() const override { return state_.load() == State::executing; }
    bool is_finished() const override { return state_.load() == State::finished; }
    bool is_asynchronous() const override { return true; }
    void cancel() override;

    // Virtual operations.
    virtual void cancel_with_finish(bool finish);
    virtual bool should_execute();
    virtual void execute();
    virtual void finish(std::optional<std::any> result, std::optional<CVTError> error);
    virtual void finish_with(std::optional<std::any> result, std::optional<CVTError> error, bool finished);
    virtual void complete_from_children(const std::vector<Ptr>& children, chain_mode mode,
                                        std::optional<std::type_index> cls);
    virtual void add_children(const std::vector<Ptr>& children);
    virtual Ptr previous_op() const;
    virtual std::vector<Ptr> previous_ops() const;

    // Convenience for subclasses.
    void finish() { finish(std::nullopt, std::nullopt); }
    void finish_result(std::any value) { finish(std::optional<std::any>(std::move(value)), std::nullopt); }
    void finish_error(CVTError error) { finish(std::nullopt, std::optional<CVTError>(std::move(error))); }

    // The type name without namespace, the depth and the log prefix.
    std::string type_name() const;
    int depth() const;
    std::string log_prefix() const;
    std::string description() const;

    // Runs the operations strictly one after another on the queue; completion receives all of them once the
    // last one has finished. An empty list calls completion at once with an empty list.
    static void chain(OperationQueue& queue, const std::vector<Ptr>& operations,
                      std::function<void(const std::vector<Ptr>&)> completion = {});
    // The completion composites hand to chain.
    static std::function<void(const std::vector<Ptr>&)> children_completion(
        std::function<void(const std::vector<Ptr>&)> hook, const Ptr& parent, chain_mode mode,
        std::optional<std::type_index> cls = std::nullopt);
    static std::function<void(const std::vector<Ptr>&)> children_result_completion(
        const Ptr& parent, std::function<void(const std::vector<Ptr>&)> handler);

    // Runs children on the sub-queue as a composite does: add_children, chain, complete by mode.
    void run_children(const std::vector<Ptr>& children, chain_mode mode,
                      std::optional<std::type_index> cls = std::nullopt,
                      std::function<void(const std::vector<Ptr>&)> hook = {});

    Ptr shared_self() { return std::static_pointer_cast<CVTBaseOperation>(shared_from_this()); }

    static std::string_view state_text(State state);
    static std::optional<State> state_from_text(std::string_view text);
    static std::string state_key(State state) { return std::string(state_key_view(state)); }
    static std::string_view state_key_view(State state);

protected:
    void main();
    void set_state(State state);

private:
    std::atomic<State> state_{State::ready};
    // Claimed by the one finish that makes the operation finished: a cancel and the work's own finish may
    // arrive together from two threads.
    std::atomic<bool> finish_claimed_{false};
    mutable SmallMutex fields_mutex_;
    std::optional<std::any> result_;
    std::unique_ptr<CVTError> error_;  // on the heap: most operations never fail, and this keeps them small
    std::atomic<bool> has_error_{false};  // lets the next link of a chain look for an error without the lock
    std::atomic<bool> propagated_error_{false};
    Ptr parent_;
    std::vector<Ptr> children_ops_;
    // Set once it has a parent or children: most operations have neither and skip clearing them.
    std::atomic<bool> has_family_{false};
    std::atomic<OperationQueue*> sub_queue_{nullptr};  // owned; set once

    void set_error_from_descendant(const CVTError& error);
};

// An operation whose result holds a T.
template <class T>
class CVTOperation : public CVTBaseOperation {
public:
    std::optional<T> typed_result() const { return result_as<T>(); }
};

// Hands `from`'s result to `to`'s `field` just before `to` runs. A step whose result type is not the field's
// does not compile; without a result the field stays empty and `to` reports what it misses.
template <class From, class To, class T>
    requires std::is_base_of_v<CVTOperation<T>, From>
void feed(const std::shared_ptr<From>& from, const std::shared_ptr<To>& to, std::optional<T> To::*field) {
    std::weak_ptr<From> source = from;
    to->input_block = [source, field](const CVTBaseOperation::Ptr& op) {
        if (auto producer = source.lock()) static_cast<To&>(*op).*field = producer->typed_result();
    };
}

// Finishes after `seconds` seconds with no result and no error.
class CVTDelayOperation : public CVTBaseOperation {
public:
    double seconds = 5;
    void execute() override;
    void cancel_with_finish(bool finish) override;

private:
    std::atomic<std::uint64_t> timer_{0};
};

// Describes a result for logs without printing its contents: values can hold tokens and sessions.
std::string describe_result(const std::optional<std::any>& result);

template <class Op, class... Args>
std::shared_ptr<Op> make_op(Args&&... args) {
    return std::make_shared<Op>(std::forward<Args>(args)...);
}

}  // namespace vantor
