#pragma once
// Typed composites: steps run as a composite's children, and their typed results meet in a combine whose
// argument and result types are checked when it is compiled.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// What a step without a result type hands a combine: always nothing.
struct no_step_result {};

template <class Step>
struct step_result {
    using type = no_step_result;
};
template <class Step>
    requires TypedStep<Step>
struct step_result<Step> {
    using type = typename Step::result_type;
};
template <class Step>
using step_result_t = typename step_result<Step>::type;

// A combine for a composite whose result is a T, over steps of the given types: it takes each step's result
// (std::optional of its result type, in order) and answers a std::optional<T>.
template <class Combine, class T, class... Steps>
concept CombinesInto = std::invocable<Combine&, std::optional<step_result_t<Steps>>...> &&
                       std::same_as<std::invoke_result_t<Combine&, std::optional<step_result_t<Steps>>...>,
                                    std::optional<T>>;

// The same over a list of steps of one type: it takes the results present, in order.
template <class Combine, class T, class Step>
concept CombinesListInto =
    TypedStep<Step> && std::invocable<Combine&, std::vector<typename Step::result_type>> &&
    std::same_as<std::invoke_result_t<Combine&, std::vector<typename Step::result_type>>, std::optional<T>>;

namespace composite_detail {
template <class Composite>
std::shared_ptr<Composite> typed_self(Composite& composite) {
    return std::static_pointer_cast<Composite>(composite.shared_self());
}

// The finished children are the steps as they were given, so each is read back as its own type.
template <class Step>
std::optional<step_result_t<Step>> result_of(const CVTBaseOperation::Ptr& child) {
    if constexpr (TypedStep<Step>) {
        return static_cast<const Step&>(*child).typed_result();
    } else {
        return std::nullopt;
    }
}

template <class... Steps, std::size_t... Index>
auto results_of(const std::vector<CVTBaseOperation::Ptr>& children, std::index_sequence<Index...>) {
    return std::tuple<std::optional<step_result_t<Steps>>...>(result_of<Steps>(children[Index])...);
}
}  // namespace composite_detail

namespace composite_detail {
// Runs the steps by the rules; once they have run the composite finishes with what `make` builds from the
// finished steps (unless the rules say an error hides it) and the error the rules give.
template <class Composite, class Make>
void run_then_finish(Composite& composite, ChildrenRules rules, const std::vector<CVTBaseOperation::Ptr>& steps,
                     Make make) {
    std::weak_ptr<Composite> weak = typed_self(composite);
    auto complete = [weak, rules, make = std::move(make)](const std::vector<CVTBaseOperation::Ptr>& finished) mutable {
        auto owner = weak.lock();
        if (!owner) return;
        auto outcome = owner->children_outcome(finished, rules);
        std::optional<typename Composite::result_type> value;
        if (outcome.give_result) value = make(finished);
        owner->finish(std::move(value), std::move(outcome.error));
    };
    composite.run_children_then(steps, rules, std::move(complete));
}
}  // namespace composite_detail

// Runs `steps` as the composite's children by `rules`; once they have run the composite finishes with what
// `combine` makes of their results (unless the rules say an error hides it) and the error the rules give.
template <class Composite, class Combine, class... Steps>
    requires TypedStep<Composite> && (std::derived_from<Steps, CVTBaseOperation> && ...) &&
             CombinesInto<Combine, typename Composite::result_type, Steps...>
void run_steps(Composite& composite, ChildrenRules rules, Combine combine, const std::shared_ptr<Steps>&... steps) {
    auto make = [combine = std::move(combine)](const std::vector<CVTBaseOperation::Ptr>& finished) mutable {
        return std::apply(combine,
                          composite_detail::results_of<Steps...>(finished, std::index_sequence_for<Steps...>{}));
    };
    composite_detail::run_then_finish(composite, rules, {steps...}, std::move(make));
}

// The same over a list of steps of one type, whose present results reach `combine` as one list.
template <class Composite, class Combine, class Step>
    requires TypedStep<Composite> && CombinesListInto<Combine, typename Composite::result_type, Step>
void run_steps(Composite& composite, ChildrenRules rules, Combine combine,
               const std::vector<std::shared_ptr<Step>>& steps) {
    auto make = [combine = std::move(combine)](const std::vector<CVTBaseOperation::Ptr>& finished) mutable {
        std::vector<typename Step::result_type> results;
        for (const auto& child : finished) {
            if (auto result = composite_detail::result_of<Step>(child)) results.push_back(std::move(*result));
        }
        return combine(std::move(results));
    };
    composite_detail::run_then_finish(composite, rules, {steps.begin(), steps.end()}, std::move(make));
}

// The same over steps of several kinds that the composite keeps typed itself (a plan whose steps depend on
// its input): `combine` takes nothing and reads them.
template <class Composite, class Combine>
    requires TypedStep<Composite> && std::invocable<Combine&> &&
             std::same_as<std::invoke_result_t<Combine&>, std::optional<typename Composite::result_type>>
void run_steps(Composite& composite, ChildrenRules rules, Combine combine,
               const std::vector<CVTBaseOperation::Ptr>& steps) {
    auto make = [combine = std::move(combine)](const std::vector<CVTBaseOperation::Ptr>&) mutable { return combine(); };
    composite_detail::run_then_finish(composite, rules, steps, std::move(make));
}

// Ready-made combines.

// The last step's result.
struct last_result {
    template <class... Results>
        requires(sizeof...(Results) > 0)
    auto operator()(Results... results) const {
        return std::get<sizeof...(Results) - 1>(std::tuple<Results...>(std::move(results)...));
    }
};

// The result of the step at `Index`.
template <std::size_t Index>
struct result_at {
    template <class... Results>
        requires(Index < sizeof...(Results))
    auto operator()(Results... results) const {
        return std::get<Index>(std::tuple<Results...>(std::move(results)...));
    }
};

// The steps' list results joined into one list.
struct joined_results {
    template <class Item>
    std::optional<std::vector<Item>> operator()(std::vector<std::vector<Item>> lists) const {
        std::vector<Item> all;
        for (auto& list : lists) {
            all.insert(all.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        }
        return all;
    }
};

// The steps' results, as a list.
struct listed_results {
    template <class Item>
    std::optional<std::vector<Item>> operator()(std::vector<Item> items) const {
        return items;
    }
};

}  // namespace vantor
