/*
 * Takes an operation from ready through executing to finished, and joins operations into chains
 * whose outcome becomes their parent's. main runs the input block, checks whether to stop, then
 * starts the work, which may end later on another thread. Finishing and cancelling meet in
 * finish_once, which stores the outcome, passes errors to ancestors and runs the blocks.
 * Composites link their children by dependencies on a queue of width one, and the last child's
 * end_block completes the parent. fields_mutex_ guards result, error, parent and children.
 */
#include "CVTBaseOperation.h"

#include <exception>
#include <typeinfo>
#include <utility>

#include "Core/Singletons/Log.h"
#include "Core/Utilities/TypeNames.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/ObjectStore/StoreError.h"
#include "Platform/Foundation/Timer.h"

namespace vantor {

// Rethrows the exception to recover its type. A CVTError passes unchanged and a store error keeps
// its code; the rest become domain "Exception" with code 0. Clauses are tried from top to bottom,
// so the std::exception one stays below the specific types.
CVTError error_from_exception(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const CVTError& error) {
        return error;
    } catch (const os::StoreError& error) {
        return CVTError::platform(error_domain::store, error.code(), error.what());
    } catch (const std::exception& other) {
        return CVTError::platform("Exception", 0, other.what());
    } catch (...) {
        return CVTError::platform("Exception", 0, "unknown exception");
    }
}

namespace {
std::string optional_text(const std::optional<CVTError>& error) {
    return error ? "Optional(" + error->text() + ")" : "nil";
}
}  // namespace

// Tells no result from an empty one: nullopt gives "nil", an any holding nothing gives
// "Optional(empty)", and the int 5 gives "Optional(5)". any_cast matches the exact type, so an
// unsigned or a float falls through to its type name.
std::string describe_result(const std::optional<std::any>& result) {
    if (!result) return "nil";
    const std::any& value = *result;
    std::string summary;
    if (!value.has_value()) {
        summary = "empty";
    } else if (auto* b = std::any_cast<bool>(&value)) {
        summary = *b ? "true" : "false";
    } else if (auto* i = std::any_cast<int>(&value)) {
        summary = std::to_string(*i);
    } else if (auto* l = std::any_cast<long>(&value)) {
        summary = std::to_string(*l);
    } else if (auto* ll = std::any_cast<long long>(&value)) {
        summary = std::to_string(*ll);
    } else if (auto* d = std::any_cast<double>(&value)) {
        summary = std::to_string(*d);
    } else if (auto* list = std::any_cast<AnyList>(&value)) {
        summary = "[" + std::to_string(list->size()) + " items]";
    } else if (auto* text = std::any_cast<std::string>(&value)) {
        summary = "<text " + std::to_string(text->size()) + " chars>";  // never the text itself
    } else {
        summary = "<" + demangled_type_name(value.type()) + ">";
    }
    return "Optional(" + summary + ")";
}

std::string_view CVTBaseOperation::state_text(State state) {
    switch (state) {
        case State::ready: return "Ready";
        case State::executing: return "Executing";
        case State::finished: return "Finished";
    }
    return {};
}

// Inverse of state_text. The match is exact, so "Ready" is found while "ready" gives nullopt.
std::optional<CVTBaseOperation::State> CVTBaseOperation::state_from_text(std::string_view text) {
    for (auto s : {State::ready, State::executing, State::finished}) {
        if (state_text(s) == text) return s;
    }
    return std::nullopt;
}

std::string_view CVTBaseOperation::state_key_view(State state) {
    switch (state) {
        case State::ready: return "isReady";
        case State::executing: return "isExecuting";
        case State::finished: return "isFinished";
    }
    return {};
}

CVTBaseOperation::CVTBaseOperation() = default;

CVTBaseOperation::~CVTBaseOperation() {
    if (enable_op_log) log_verbose("deinit " + log_prefix());
    // The operation owns the queue through a raw atomic pointer; it is null when sub_queue was
    // never called, and deleting null does nothing.
    delete sub_queue_.load();
}

// Builds the queue on first use without a lock. If two threads arrive together, both build one but
// only one exchange succeeds; the loser's unique_ptr frees its own queue and expected then points
// to the winner's.
OperationQueue& CVTBaseOperation::sub_queue() {
    if (auto* queue = sub_queue_.load(std::memory_order_acquire)) return *queue;
    auto made = std::make_unique<OperationQueue>(std::string(), 1);
    OperationQueue* expected = nullptr;
    if (sub_queue_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *expected;  // another thread made it first
}

std::optional<std::any> CVTBaseOperation::result() const {
    std::lock_guard lock(fields_mutex_);
    return result_;
}

std::optional<CVTError> CVTBaseOperation::error() const {
    std::lock_guard lock(fields_mutex_);
    return error_ ? std::optional<CVTError>(*error_) : std::nullopt;
}

CVTBaseOperation::Ptr CVTBaseOperation::parent() const {
    std::lock_guard lock(fields_mutex_);
    return parent_;
}

std::vector<CVTBaseOperation::Ptr> CVTBaseOperation::children_ops() const {
    std::lock_guard lock(fields_mutex_);
    return children_ops_;
}

void CVTBaseOperation::set_state(State state) {
    if (!state_changes_heard()) {
        // Started by its queue and unobserved: only the finish concerns anybody.
        state_.store(state, std::memory_order_release);
        if (state == State::finished) did_change_value(state_key_view(State::finished));
        return;
    }
    // The finish's announcement may let the queue drop its reference before the last announcement is made.
    auto keep_alive = state == State::finished ? weak_from_this().lock() : nullptr;
    State old = state_.load(std::memory_order_relaxed);
    auto old_key = state_key_view(old);
    auto new_key = state_key_view(state);
    // Going from executing to finished announces will isExecuting, will isFinished, then did
    // isFinished, did isExecuting. The store sits between the two halves, so an observer told of a
    // change reads the new state.
    will_change_value(old_key);
    will_change_value(new_key);
    // Release: whoever sees the new state sees what led to it. Anyone waiting for the finish hears of it
    // through a lock taken afterwards.
    state_.store(state, std::memory_order_release);
    did_change_value(new_key);
    did_change_value(old_key);
}

void CVTBaseOperation::start() {
    set_state(State::ready);
    main();
}

void CVTBaseOperation::main() {
    // Whoever starts an operation holds it until start returns, so only the blocks need a reference to it.
    set_state(State::executing);

    if (input_block) {
        try {
            input_block(shared_self());
        } catch (...) {
            auto error = error_from_exception(std::current_exception());
            // Cancels without finishing, so that the next line can finish with the error. A plain
            // cancel would finish first with no error, and the later finish would be refused.
            cancel_with_finish(false);
            finish(std::nullopt, error);
            return;
        }
        // Releases whatever the block captured, now that it has run.
        input_block = nullptr;
    }

    // ensure_execution skips both checks: such an operation runs even after a failed or cancelled
    // predecessor.
    if (!ensure_execution) {
        if (is_cancelled()) {
            finish(std::nullopt, std::nullopt);
            return;
        }
        if (stopped_by_previous()) {
            // cancel also finishes the operation, since it is executing by now. The next link can
            // then see a cancelled predecessor and stop in turn, which is how one failure runs
            // down the whole chain.
            cancel();
            return;
        }
    }

    if (!should_execute()) {
        // Finishes without being cancelled and without an error, so declining to run does not by
        // itself stop the next link.
        finish(std::nullopt, std::nullopt);
        return;
    }

    try {
        if (execute_block) {
            execute_block(shared_self());
            execute_block = nullptr;
        } else {
            // May return before the work is done; the operation stays executing until something
            // calls finish.
            execute();
        }
    } catch (...) {
        auto error = error_from_exception(std::current_exception());
        vantor::log_error("operation error " + description() + " " + error.text());
        // If the work had already finished before it threw, finish_once refuses this call and the
        // first outcome stands.
        finish(std::nullopt, error);
    }
}

void CVTBaseOperation::cancel() { cancel_with_finish(true); }

// The common path for cancelling. With finish false the operation is only marked cancelled and its
// children cancelled, and the caller must finish it.
void CVTBaseOperation::cancel_with_finish(bool finish) {
    if (ensure_execution) return;
    if (is_finished()) {
        log_warn("cannot cancel op isFinished " + log_prefix());
        return;
    }
    Operation::cancel();
    if (auto* children = sub_queue_.load(std::memory_order_acquire)) {
        auto queued = children->operations();
        // Goes from last to first. The queue runs one child at a time, so cancelling the running
        // one first could let the next start before its own cancel reached it.
        for (auto it = queued.rbegin(); it != queued.rend(); ++it) (*it)->cancel();
    }

    bool executing = is_executing();
    if (executing || is_ready()) {
        // An operation that is only ready passes false here: its blocks run now but its state does
        // not become finished. When its queue starts it later, main sees the cancel and finishes
        // it properly; the blocks are gone by then and do not run twice.
        if (finish) finish_with(std::nullopt, std::nullopt, executing);
    } else {
        log_warn("cannot cancel op not ready " + log_prefix());
    }
}

bool CVTBaseOperation::should_execute() { return true; }

// Does not call finish, so an override or execute_block must do so, or the operation stays
// executing until it is cancelled.
void CVTBaseOperation::execute() {}

void CVTBaseOperation::finish(std::optional<std::any> result, std::optional<CVTError> error) {
    finish_with(std::move(result), std::move(error), true);
}

// Called on each ancestor of a failed step. source is the step that failed, and child is this
// ancestor's own child on the path up from it.
void CVTBaseOperation::set_error_from_descendant(const CVTError& error, const CVTBaseOperation* source,
                                                 const CVTBaseOperation* child) {
    std::lock_guard lock(fields_mutex_);
    // The first failure is what stopped the work; a later one from another child only followed from it or came
    // beside it. A child's own final error replaces what came up through it: that is the child's verdict.
    bool first = !error_;
    // Example: grandchild G fails under child C, so this stores G's error with C as error_child_.
    // If C then finishes with an error of its own, source and child are both C and it replaces
    // G's. An error from another child D is ignored.
    bool childs_verdict = error_child_ == child && source == child;
    if (!first && !childs_verdict) return;
    error_ = std::make_unique<CVTError>(error);
    error_child_ = child;
    has_error_.store(true, std::memory_order_release);
    propagated_error_.store(true);
}

// Logs and returns the error rather than throwing it. The text names the step and the two types,
// not the value.
CVTError wrong_result_type(const CVTBaseOperation& step, const std::type_info& declared, const std::type_info& given) {
    std::string text = step.type_name() + " declares a result of " + demangled_type_name(declared) +
                       " but finished with " + demangled_type_name(given);
    vantor::log_error("wrong result type: " + text);
    return CVTError::platform("WrongResultType", 0, text);
}

void CVTBaseOperation::finish_with(std::optional<std::any> result, std::optional<CVTError> error, bool finished) {
    bool has_result = result.has_value();
    // The move happens inside finish_once, under the lock and after the duplicate check, so a
    // refused finish leaves the stored result alone.
    finish_once([this, &result] { result_ = std::move(result); }, has_result, std::move(error), finished);
}

// Every finish ends up here. keep stores the result under the lock; finished is false when a
// merely ready operation is cancelled, which leaves the state and the claim untouched.
void CVTBaseOperation::finish_once(Keep keep, bool has_result, std::optional<CVTError> error, bool finished) {
    Block complete, end;
    {
        std::unique_lock lock(fields_mutex_);
        // The state becomes finished only near the end, so finish_claimed_ covers the time
        // between: of two threads finishing together, the second stops here. After a cancel a late
        // finish from the work is normal, so it is not logged.
        if (is_finished() || (finished && finish_claimed_)) {
            lock.unlock();
            if (!is_cancelled()) log_warn("operation already finished " + description());
            return;
        }
        if (finished) finish_claimed_ = true;
        keep();
        if (!error_ && error) {
            error_ = std::make_unique<CVTError>(*error);
            has_error_.store(true, std::memory_order_release);
        }
        // Most steps have neither block: moving empty ones is not free.
        if (complete_block) complete = std::exchange(complete_block, nullptr);
        if (end_block) end = std::exchange(end_block, nullptr);
    }
    if (error) {
        if (log_error) vantor::log_error("op_error " + log_prefix() + " " + error->localized_description());
        if (propagate_error_to_parent) {
            const CVTBaseOperation* child = this;  // the ancestor's child on the way up
            // Climbs to the root whatever the ancestors' own propagate_error_to_parent says; only
            // the failed step's flag counts. For G under C under P, the first pass gives C the
            // child G, the second gives P the child C, and the source is G both times.
            for (auto ancestor = parent(); ancestor; child = ancestor.get(), ancestor = ancestor->parent()) {
                ancestor->set_error_from_descendant(*error, this, child);
            }
        }
    }
    // Once it is marked finished its queue may let go of it. Whoever finishes an operation holds it, or its
    // queue does until then, so a reference is only taken when something runs on it afterwards.
    bool parented = has_parent_.load(std::memory_order_acquire);
    Ptr self;
    if (complete || end || parented || state_changes_heard()) self = shared_self();
    // Runs before the state changes, so operations depending on this one have not been released
    // yet; end_block runs after the change.
    if (complete) complete(self);
    if (has_children_.load(std::memory_order_acquire)) {
        std::lock_guard lock(fields_mutex_);
        // Parent and children hold each other strongly. Clearing the list here and parent_ below
        // breaks that cycle.
        children_ops_.clear();
    }
    // Must precede the state change, because the next link may start right after it and read
    // interrupt_chain.
    if (interrupt_chain_on_result && has_result) interrupt_chain = true;
    if (finished) set_state(State::finished);
    if (end) end(self);
    if (parented) {
        std::lock_guard lock(fields_mutex_);
        // Dropped last, so both blocks can still reach the parent.
        parent_.reset();
    }
}

void CVTBaseOperation::complete_from_children(const std::vector<Ptr>& children, chain_mode mode,
                                              std::optional<std::type_index> cls) {
    if (error() || is_cancelled()) {
        // An error that climbed from a child is already stored, and finishing with no error does
        // not erase it. The mode is not applied, so a failed composite gives no result.
        finish(std::nullopt, std::nullopt);
        return;
    }
    auto [result, error] = result_by_mode(children, mode, cls);
    finish(std::move(result), std::move(error));
}

// Only reads the finished children; the caller does the finishing. An empty list of children gives
// no result, except that op_map and op_reduce give an empty list.
std::pair<std::optional<std::any>, std::optional<CVTError>> CVTBaseOperation::result_by_mode(
    const std::vector<Ptr>& children, chain_mode mode, std::optional<std::type_index> cls) {
    switch (mode) {
        case chain_mode::op_none:
            return {};
        case chain_mode::op_map:
        case chain_mode::op_reduce: {
            AnyList values;
            for (auto& child : children) {
                auto value = child->result();
                if (!value) continue;
                // For children giving 1, nothing and the list [2, 3], op_map makes [1, [2, 3]]
                // while op_reduce makes [1, 2, 3]. Children without a result are skipped in both.
                if (mode == chain_mode::op_reduce) {
                    if (auto* list = std::any_cast<AnyList>(&*value)) {
                        values.insert(values.end(), list->begin(), list->end());
                        continue;
                    }
                }
                values.push_back(std::move(*value));
            }
            return {std::any(std::move(values)), std::nullopt};
        }
        case chain_mode::op_last:
            // Looks at the last child only. With results A, B and none, op_last gives nothing
            // where op_last_good walks back and gives B.
            return {children.empty() ? std::nullopt : children.back()->result(), std::nullopt};
        case chain_mode::op_last_good:
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (auto value = (*it)->result()) return {std::move(value), std::nullopt};
            }
            return {};
        case chain_mode::op_class:
            if (!cls) {
                log_warn(log_prefix() + " op_class witohut a class");
                return {};
            }
            for (auto& child : children) {
                const auto& step = *child;
                // Compares the exact dynamic type, so a subclass of the wanted class does not
                // match. The first match wins, and this is the one mode that also hands over the
                // child's error.
                if (std::type_index(typeid(step)) == *cls) return {child->result(), child->error()};
            }
            return {};
        case chain_mode::op_first:
            return {children.empty() ? std::nullopt : children.front()->result(), std::nullopt};
    }
    return {};
}

// Must run before the children are queued: a child that fails at once needs its parent in place
// for the error to climb.
void CVTBaseOperation::add_children(const std::vector<Ptr>& children) {
    if (children.empty()) return;
    auto self = shared_self();
    for (auto& child : children) {
        {
            std::lock_guard lock(child->fields_mutex_);
            child->parent_ = self;
        }
        // Set after parent_, so that finish_once can check for a parent without taking the lock.
        child->has_parent_.store(true, std::memory_order_release);
    }
    std::lock_guard lock(fields_mutex_);
    children_ops_.insert(children_ops_.end(), children.begin(), children.end());
    has_children_.store(true, std::memory_order_release);
}

namespace {
const char kind_tag = 0;  // its address names the kind
}  // namespace

const void* CVTBaseOperation::kind() const { return &kind_tag; }

// Only the first dependency counts, which chain makes the previous link when the step had none
// before. Comparing kind addresses shows that it is a CVTBaseOperation, so the static_cast is
// valid.
bool CVTBaseOperation::stopped_by_previous() const {
    return look_at_first_dependency([this](const Operation* first) {
        if (!first || first->kind() != &kind_tag) return false;
        const auto& previous = static_cast<const CVTBaseOperation&>(*first);
        // The previous step's interrupt_chain stops this one unconditionally; its cancel or error
        // does so only if this step's own flags ask for it.
        return previous.interrupt_chain || (cancel_interrupt_chain && previous.is_cancelled()) ||
               (error_interrupt_chain && previous.has_error_.load(std::memory_order_acquire));
    });
}

CVTBaseOperation::Ptr CVTBaseOperation::previous_op() const {
    auto first = first_dependency();
    if (!first || first->kind() != &kind_tag) return nullptr;
    auto* previous = static_cast<CVTBaseOperation*>(first.get());
    return Ptr(std::move(first), previous);  // shares the reference instead of taking another
}

std::vector<CVTBaseOperation::Ptr> CVTBaseOperation::previous_ops() const {
    std::vector<Ptr> ops;
    // Nearest first. The walk ends at an operation with no first dependency or one of another
    // kind.
    for (auto op = previous_op(); op; op = op->previous_op()) ops.push_back(op);
    return ops;
}

std::string CVTBaseOperation::type_name() const { return demangled_type_name(typeid(*this)); }

int CVTBaseOperation::depth() const {
    int depth = 0;
    for (auto ancestor = parent(); ancestor; ancestor = ancestor->parent()) ++depth;
    return depth;
}

std::string CVTBaseOperation::log_prefix() const {
    int d = depth();
    // One dash per ancestor: at depth 2 the prefix starts with "-- 2", at depth 0 with " 0".
    return std::string(static_cast<std::size_t>(d), '-') + " " + std::to_string(d) + " " + type_name();
}

std::string CVTBaseOperation::description() const {
    return log_prefix() + " " + describe_result(result()) + " " + optional_text(error()) + " isCancelled " +
           (is_cancelled() ? "true" : "false");
}

// Runs the operations one after another. An empty list calls the completion at once on the
// caller's thread.
void CVTBaseOperation::chain(OperationQueue& queue, const std::vector<Ptr>& operations,
                             std::function<void(const std::vector<Ptr>&)> completion) {
    if (operations.empty()) {
        if (completion) completion({});
        return;
    }
    // The dependencies keep the order even on a queue that could run several operations together.
    for (std::size_t i = 1; i < operations.size(); ++i) operations[i]->add_dependency(operations[i - 1]);
    if (completion) {
        // The list is held by the last link until it finishes; the block is cleared then, breaking the cycle.
        operations.back()->end_block = [completion = std::move(completion), operations](const Ptr&) {
            completion(operations);
        };
    }
    // Queued only after the links and the end_block are set, since an operation may start as soon
    // as it is added.
    queue.add_operations(operations);
}

std::function<void(const std::vector<CVTBaseOperation::Ptr>&)> CVTBaseOperation::children_result_completion(
    const Ptr& parent, std::function<void(const std::vector<Ptr>&)> handler) {
    // Weak, so the completion stored in the last child does not keep the parent alive. The handler
    // runs only for a parent with no error and no cancel, and then has to see to finishing it.
    std::weak_ptr<CVTBaseOperation> weak = parent;
    return [weak, handler = std::move(handler)](const std::vector<Ptr>& children) {
        auto strong = weak.lock();
        if (!strong) return;
        if (strong->error() || strong->is_cancelled()) {
            strong->finish(std::nullopt, std::nullopt);
            return;
        }
        handler(children);
    };
}

namespace {
// The completion a composite hands to chain: the hook, then the composite completes by its mode.
std::function<void(const std::vector<CVTBaseOperation::Ptr>&)> children_completion(
    std::function<void(const std::vector<CVTBaseOperation::Ptr>&)> hook, const CVTBaseOperation::Ptr& parent,
    CVTBaseOperation::chain_mode mode, std::optional<std::type_index> cls) {
    std::weak_ptr<CVTBaseOperation> weak = parent;
    return [hook = std::move(hook), weak, mode, cls](const std::vector<CVTBaseOperation::Ptr>& children) {
        // The hook runs even if the parent is gone or has failed, and before the parent finishes
        // and lets go of its children.
        if (hook) hook(children);
        if (auto strong = weak.lock()) strong->complete_from_children(children, mode, cls);
    };
}
}  // namespace

// The children's errors climb by their own flags; the parent then finishes by mode once the last
// child has ended.
void CVTBaseOperation::run_children(const std::vector<Ptr>& children, chain_mode mode,
                                    std::optional<std::type_index> cls,
                                    std::function<void(const std::vector<Ptr>&)> hook) {
    add_children(children);
    sub_queue().set_max_concurrent(1);
    chain(sub_queue(), children, children_completion(std::move(hook), shared_self(), mode, cls));
}

namespace {
// Only switches flags off. A child that was already independent stays so, whatever the rules say.
void apply_rules(const std::vector<CVTBaseOperation::Ptr>& children, ChildrenRules rules) {
    for (const auto& child : children) {
        if (rules.child_errors != ChildrenRules::errors::to_every_ancestor) child->propagate_error_to_parent = false;
        if (!rules.stop_on_failure) {
            child->error_interrupt_chain = false;
            child->cancel_interrupt_chain = false;
        }
    }
}
}  // namespace

void CVTBaseOperation::run_children(const std::vector<Ptr>& children, ChildrenRules rules, chain_mode mode,
                                    std::optional<std::type_index> cls) {
    if (rules.child_errors != ChildrenRules::errors::one_level) {
        // Whatever climbed is already held: the composite completes by its mode as any other.
        apply_rules(children, rules);
        return run_children(children, mode, cls);
    }
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    // With one_level the errors do not climb, so the owner has to look for them in the finished
    // children itself.
    run_children_then(children, rules, [weak, rules, mode, cls](const std::vector<Ptr>& finished) {
        auto owner = weak.lock();
        if (!owner) return;
        auto outcome = owner->children_outcome(finished, rules);
        if (!outcome.give_result) return owner->finish(std::nullopt, std::move(outcome.error));
        auto [result, mode_error] = owner->result_by_mode(finished, mode, cls);
        // A child's error takes precedence over one from the mode. With result_with_error set, the
        // owner can finish with both a result and an error.
        owner->finish(std::move(result), outcome.error ? std::move(outcome.error) : std::move(mode_error));
    });
}

void CVTBaseOperation::run_children_then(const std::vector<Ptr>& children, ChildrenRules rules,
                                         std::function<void(const std::vector<Ptr>&)> complete) {
    apply_rules(children, rules);
    add_children(children);
    sub_queue().set_max_concurrent(1);
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    chain(sub_queue(), children, [weak, complete = std::move(complete)](const std::vector<Ptr>& finished) {
        auto owner = weak.lock();
        // An owner cancelled while its children ran has normally finished already, so the
        // completion is skipped instead of finishing it again.
        if (owner && !owner->is_finished()) complete(finished);
    });
}

CVTBaseOperation::ChildrenOutcome CVTBaseOperation::children_outcome(const std::vector<Ptr>& children,
                                                                      ChildrenRules rules) const {
    // A cancelled composite reports neither result nor error, even if a child failed as well.
    if (is_cancelled()) return {.give_result = false, .error = std::nullopt};
    // The climbed error is already held by the composite, so it is not returned again; it only
    // withholds the result.
    if (rules.child_errors != ChildrenRules::errors::one_level) return {.give_result = !error(), .error = std::nullopt};
    for (const auto& child : children) {
        // Takes the first failure in list order: with children ending in success, E1 and E2, the
        // outcome carries E1.
        if (auto error = child->error()) return {.give_result = rules.result_with_error, .error = std::move(error)};
    }
    return {};
}

// The step then runs after a failed or cancelled predecessor and keeps its error to itself. A
// predecessor's interrupt_chain still stops it.
void make_independent(CVTBaseOperation& step) {
    step.error_interrupt_chain = false;
    step.cancel_interrupt_chain = false;
    step.propagate_error_to_parent = false;
}

// Restores the three flags make_independent clears: the step stops when its predecessor failed or
// was cancelled, and its own error climbs.
void make_chained(CVTBaseOperation& step) {
    step.error_interrupt_chain = true;
    step.cancel_interrupt_chain = true;
    step.propagate_error_to_parent = true;
}

void CVTDelayOperation::execute() {
    // Weak, so a waiting timer does not keep the operation alive.
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    auto timer = timer_thread::schedule_after(std::chrono::duration<double>(seconds), [weak] {
        if (auto self = weak.lock()) {
            // The finish moves to the global pool, so that the blocks it runs do not hold up the
            // timer thread.
            dispatch_global([self] { self->finish_with(std::nullopt, std::nullopt, true); });
        }
    });
    std::lock_guard lock(timer_mutex_);
    timer_ = std::move(timer);
}

// cancel() comes through here, so the timer is cancelled before the base finishes the operation.
// If the timer fires all the same, finish_once refuses the second finish.
void CVTDelayOperation::cancel_with_finish(bool finish) {
    if (!ensure_execution) {  // a cancelled wait needs no timer
        std::lock_guard lock(timer_mutex_);
        if (timer_) timer_thread::cancel(timer_);
    }
    CVTBaseOperation::cancel_with_finish(finish);
}

}  // namespace vantor
