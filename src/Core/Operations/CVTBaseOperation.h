#pragma once
#include <any>
#include <concepts>
#include <exception>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/OperationBlock.h"
#include "Platform/Foundation/Operation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Timer.h"

namespace vantor {

// A list result, as op_map and op_reduce build them.
using AnyList = std::vector<std::any>;

// How a composite runs its children: whether a failure stops the children after it, and where a child's
// error goes.
struct ChildrenRules {
    enum class errors {
        // Copied onto the composite and every ancestor as it happens; the composite then finishes without a
        // result and keeps it.
        to_every_ancestor,
        // Climb one level: the composite finishes with the first failed child's error, and its own parent sees
        // it in turn when the composite finishes.
        one_level,
        // Stay on the child; the composite's result comes from its children's results alone.
        kept_by_child,
    };
    // A failed or cancelled child stops the children after it: they finish cancelled without running.
    bool stop_on_failure = true;
    errors child_errors = errors::to_every_ancestor;
    // With errors climbing one level: the composite keeps its result beside the error, so that one failing
    // child hides neither the failure nor the others' results.
    bool result_with_error = false;

    // Every child runs whatever became of the one before it, and keeps its error to itself.
    static constexpr ChildrenRules independent() {
        return {.stop_on_failure = false, .child_errors = errors::kept_by_child};
    }
    // Errors climb one level at a time.
    static constexpr ChildrenRules one_level(bool stop_on_failure = true, bool result_with_error = false) {
        return {.stop_on_failure = stop_on_failure, .child_errors = errors::one_level,
                .result_with_error = result_with_error};
    }
};

// The operation every piece of work derives from: a result, the first error, a parent and children run
// strictly one after another on its own serial sub-queue, four blocks and the chain flags.
class CVTBaseOperation : public Operation {
public:
    enum class State { ready, executing, finished };
    enum class chain_mode { op_none, op_map, op_reduce, op_last, op_last_good, op_class, op_first };

    using Ptr = std::shared_ptr<CVTBaseOperation>;
    using ThrowingBlock = OperationBlock<void(const Ptr& op)>;  // may throw CVTError
    using Block = OperationBlock<void(const Ptr& op)>;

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
    // The result as a value of any type; a typed face keeps its own and answers a copy of it here.
    virtual std::optional<std::any> result() const;
    std::optional<CVTError> error() const;
    bool propagated_error() const { return propagated_error_.load(); }
    Ptr parent() const;
    std::vector<Ptr> children_ops() const;
    // The serial queue children run on, made when first asked for: most operations have no children.
    OperationQueue& sub_queue();

    // Platform operation.
    void start() override;
    bool is_executing() const override { return state_.load() == State::executing; }
    bool is_finished() const override { return state_.load() == State::finished; }
    bool is_asynchronous() const override { return true; }
    void cancel() override;
    const void* kind() const final;

    // Virtual operations.
    virtual void cancel_with_finish(bool finish);
    virtual bool should_execute();
    virtual void execute();
    virtual void finish(std::optional<std::any> result, std::optional<CVTError> error);
    virtual void finish_with(std::optional<std::any> result, std::optional<CVTError> error, bool finished);
    virtual void complete_from_children(const std::vector<Ptr>& children, chain_mode mode,
                                        std::optional<std::type_index> cls);
    virtual void add_children(const std::vector<Ptr>& children);
    // The step before in its chain (the first dependency). An override changes what the step reads as the chain's
    // outcome; whether the step before stops this one is always decided on the first dependency itself.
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
    static std::function<void(const std::vector<Ptr>&)> children_result_completion(
        const Ptr& parent, std::function<void(const std::vector<Ptr>&)> handler);

    // Runs children on the sub-queue as a composite does: add_children, chain, complete by mode.
    void run_children(const std::vector<Ptr>& children, chain_mode mode,
                      std::optional<std::type_index> cls = std::nullopt,
                      std::function<void(const std::vector<Ptr>&)> hook = {});
    // The same by the given rules.
    void run_children(const std::vector<Ptr>& children, ChildrenRules rules, chain_mode mode = chain_mode::op_none,
                      std::optional<std::type_index> cls = std::nullopt);
    // Runs children by the rules and hands them to `complete` once the last has finished, unless this
    // operation is gone or finished by then. Typed composites finish themselves from there.
    void run_children_then(const std::vector<Ptr>& children, ChildrenRules rules,
                           std::function<void(const std::vector<Ptr>&)> complete);
    // What a composite finishes with once its children ran by the rules: whether it gives its result, and the
    // error it finishes with. A cancelled composite gives nothing; one whose children's errors climb one level
    // takes the first failed child's error; any other keeps what climbed to it and gives no result with it.
    struct ChildrenOutcome {
        bool give_result = true;
        std::optional<CVTError> error;
    };
    ChildrenOutcome children_outcome(const std::vector<Ptr>& children, ChildrenRules rules) const;

    Ptr shared_self() { return std::static_pointer_cast<CVTBaseOperation>(shared_from_this()); }

    static std::string_view state_text(State state);
    static std::optional<State> state_from_text(std::string_view text);
    static std::string state_key(State state) { return std::string(state_key_view(state)); }
    static std::string_view state_key_view(State state);

protected:
    void main();
    void set_state(State state);

    // A callable borrowed for the length of the call that hands it on: nothing is copied or allocated.
    class Keep {
    public:
        template <class F>
            requires std::invocable<F&> && (!std::is_same_v<std::remove_cvref_t<F>, Keep>)
        Keep(F&& keep)
            : keep_(static_cast<void*>(std::addressof(keep))),
              call_([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }) {}
        void operator()() const { call_(keep_); }

    private:
        void* keep_;
        void (*call_)(void*);
    };
    // The one way an operation finishes: once, whoever calls first. `keep` stores the result under the fields
    // lock and only for that first call; has_result says whether there is one.
    void finish_once(Keep keep, bool has_result, std::optional<CVTError> error, bool finished);
    SmallMutex& fields_mutex() const { return fields_mutex_; }

private:
    // What complete_from_children finishes with by mode, whatever the operation holds.
    std::pair<std::optional<std::any>, std::optional<CVTError>> result_by_mode(const std::vector<Ptr>& children,
                                                                            chain_mode mode,
                                                                            std::optional<std::type_index> cls);

    // The small fields side by side: every step is made, run and freed in large numbers, and padding between
    // them would cost memory traffic on each.
    std::atomic<State> state_{State::ready};
    mutable SmallMutex fields_mutex_;
    // Claimed by the one finish that makes the operation finished: a cancel and the work's own finish may
    // arrive together from two threads. Guarded by fields_mutex_.
    bool finish_claimed_ = false;
    std::atomic<bool> has_error_{false};  // lets the next link of a chain look for an error without the lock
    std::atomic<bool> propagated_error_{false};
    // Set once it has a parent, or children: most operations have neither and skip clearing them, and a
    // composite's children have no children of their own.
    std::atomic<bool> has_parent_{false};
    std::atomic<bool> has_children_{false};
    std::optional<std::any> result_;
    std::unique_ptr<CVTError> error_;  // on the heap: most operations never fail, and this keeps them small
    // The child whose subtree gave error_, compared and never followed: a later error of another child does
    // not replace the first one, while that child's own final error does.
    const CVTBaseOperation* error_child_ = nullptr;
    Ptr parent_;
    std::vector<Ptr> children_ops_;
    std::atomic<OperationQueue*> sub_queue_{nullptr};  // owned; set once

    // Whether the link before this one in a chain stops it: it interrupted the chain, or it was cancelled or
    // failed and this link stops on that.
    bool stopped_by_previous() const;
    void set_error_from_descendant(const CVTError& error, const CVTBaseOperation* source,
                                   const CVTBaseOperation* child);
};

// An independent step: it runs whatever became of the step before it, and its error stays its own.
void make_independent(CVTBaseOperation& step);
// A step of the chain like any other, whatever it was made as: a failure or a cancel stops the steps after it,
// and its error climbs to the parent.
void make_chained(CVTBaseOperation& step);

// A finish that handed a typed step a value of another type: logged, and the step fails with an error naming
// it and both types instead of finishing with a result nobody can read.
CVTError wrong_result_type(const CVTBaseOperation& step, const std::type_info& declared, const std::type_info& given);

// The typed face of an operation family with its own base (a URL connection, say) whose result is a T. The
// result is kept as a T: the face's finish takes only a T, and a value of another type that comes in through
// the untyped finish (a composite's child result, an execute block) fails the step.
template <class T, class Base>
class TypedResult : public Base {
    static_assert(std::is_base_of_v<CVTBaseOperation, Base>, "a typed face is for an operation");
    static_assert(!std::is_same_v<T, std::any>, "a typed face keeps a type, not any");

public:
    using result_type = T;

    std::optional<T> typed_result() const {
        std::lock_guard lock(this->fields_mutex());
        return value_;
    }
    std::optional<std::any> result() const override {
        auto value = typed_result();
        if (!value) return std::nullopt;
        return std::any(std::move(*value));
    }

    void finish_result(T value) { finish(std::optional<T>(std::move(value)), std::nullopt); }
    // Any other type does not compile: a typed step finishes with its own type only.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, T>)
    void finish_result(U&&) = delete;
    void finish(std::optional<T> value, std::optional<CVTError> error) {
        finish_typed(std::move(value), std::move(error), true);
    }
    void finish() { finish_typed(std::nullopt, std::nullopt, true); }

    void finish_with(std::optional<std::any> result, std::optional<CVTError> error, bool finished) override {
        std::optional<T> value;
        if (result && result->has_value()) {
            if (auto* typed = std::any_cast<T>(&*result)) {
                value.emplace(std::move(*typed));
            } else {
                auto wrong = wrong_result_type(*this, typeid(T), result->type());
                if (!error) error = std::move(wrong);
            }
        }
        finish_typed(std::move(value), std::move(error), finished);
    }

protected:
    // Hears every finish of the step, a cancel's included, with what it finishes with, before the step is
    // marked finished: a step that holds something until it ends, however it ends, lets it go here.
    virtual void will_finish(const std::optional<T>& /*value*/, const std::optional<CVTError>& /*error*/) {}

private:
    void finish_typed(std::optional<T> value, std::optional<CVTError> error, bool finished) {
        will_finish(value, error);
        bool has_result = value.has_value();
        this->finish_once([this, &value] { value_ = std::move(value); }, has_result, std::move(error), finished);
    }

    std::optional<T> value_;
};

// An operation whose result holds a T.
template <class T>
class CVTOperation : public TypedResult<T, CVTBaseOperation> {};

// A step that says the type of its result: CVTOperation<T>, or an operation family with its own base that
// declares result_type and typed_result() the same way.
template <class Op>
concept TypedStep = requires(const Op& op) {
    typename Op::result_type;
    { op.typed_result() } -> std::same_as<std::optional<typename Op::result_type>>;
};

// Whether a result of type T may fill a field of type Field: the same type, or one alternative of a variant
// (a step that takes either of two inputs).
template <class T, class Field>
inline constexpr bool feeds_into_v = std::is_same_v<T, Field>;
template <class T, class... Alternatives>
inline constexpr bool feeds_into_v<T, std::variant<Alternatives...>> =
    std::is_same_v<T, std::variant<Alternatives...>> || (std::is_same_v<T, Alternatives> || ...);

// Hands `from`'s result to `to`'s `field` just before `to` runs. A step whose result type does not fit the
// field does not compile; without a result the field is left empty and `to` reports what it misses. A step
// may be fed several fields, from several steps before it.
template <class From, class To, class Owner, class Field>
    requires TypedStep<From> && std::is_base_of_v<Owner, To> && feeds_into_v<typename From::result_type, Field>
void feed(const std::shared_ptr<From>& from, const std::shared_ptr<To>& to, std::optional<Field> Owner::*field) {
    std::weak_ptr<From> source = from;
    to->input_block = [source, field, before = std::move(to->input_block)](const CVTBaseOperation::Ptr& op) {
        if (before) before(op);
        auto& target = static_cast<Owner&>(static_cast<To&>(*op)).*field;
        auto producer = source.lock();
        auto value = producer ? producer->typed_result() : std::nullopt;
        if (value) {
            target.emplace(std::move(*value));
        } else {
            target.reset();
        }
    };
}

// The same for a plain field (a snapshot pointer, say): it keeps its value when the step gave nothing.
template <class From, class To, class Owner, class Field>
    requires TypedStep<From> && std::is_base_of_v<Owner, To> && std::is_same_v<typename From::result_type, Field>
void feed(const std::shared_ptr<From>& from, const std::shared_ptr<To>& to, Field Owner::*field) {
    std::weak_ptr<From> source = from;
    to->input_block = [source, field, before = std::move(to->input_block)](const CVTBaseOperation::Ptr& op) {
        if (before) before(op);
        auto producer = source.lock();
        if (auto value = producer ? producer->typed_result() : std::nullopt) {
            static_cast<Owner&>(static_cast<To&>(*op)).*field = std::move(*value);
        }
    };
}

// Hands `op`'s typed result (or nothing) to `use` when it completes.
template <class Op, class Use>
    requires TypedStep<Op> && std::invocable<Use&, std::optional<typename Op::result_type>>
void on_typed_result(const std::shared_ptr<Op>& op, Use use) {
    std::weak_ptr<Op> weak = op;
    op->complete_block = [weak, use = std::move(use)](const CVTBaseOperation::Ptr&) mutable {
        if (auto typed = weak.lock()) use(typed->typed_result());
    };
}

// The typed results of steps of one type that are present, in order (a composite gathering its children's
// results; the steps are held typed, so nothing is cast).
template <class Step>
    requires TypedStep<Step>
std::vector<typename Step::result_type> typed_results(const std::vector<std::shared_ptr<Step>>& steps) {
    std::vector<typename Step::result_type> values;
    for (const auto& step : steps) {
        if (auto value = step->typed_result()) values.push_back(std::move(*value));
    }
    return values;
}

// Finishes after `seconds` seconds with no result and no error.
class CVTDelayOperation : public CVTBaseOperation {
public:
    double seconds = 5;
    void execute() override;
    void cancel_with_finish(bool finish) override;

private:
    std::mutex timer_mutex_;
    timer_thread::TimerId timer_;
};

// The error an operation finishes with for what was thrown: a CVTError as it was thrown, a store failure as
// an error of the "Store" domain with SQLite's code, anything else as an "Exception" error with its text.
// Every operation turns exceptions into errors through it.
CVTError error_from_exception(std::exception_ptr thrown);

// Describes a result for logs without printing its contents: values can hold tokens and sessions.
std::string describe_result(const std::optional<std::any>& result);

template <class Op, class... Args>
std::shared_ptr<Op> make_op(Args&&... args) {
    return std::make_shared<Op>(std::forward<Args>(args)...);
}

}  // namespace vantor
