// Compiles: a composite whose combine takes its steps' results as their own types and gives its own.
#include <optional>
#include <string>

#include "Core/Operations/CVTComposite.h"

using namespace vantor;

struct Counted : CVTOperation<int> {};
struct Named : CVTOperation<std::string> {};
struct Untyped : CVTBaseOperation {};

struct Label : CVTOperation<std::string> {
    void execute() override {
        // The combine takes one optional per step, in the order the steps are passed. Untyped
        // declares no result type, so its place is a no_step_result.
        run_steps(*this, ChildrenRules::one_level(),
                  [](std::optional<int> count, std::optional<std::string> name,
                     std::optional<no_step_result>) -> std::optional<std::string> {
                      return name.value_or("") + std::to_string(count.value_or(0));
                  },
                  make_op<Counted>(), make_op<Named>(), make_op<Untyped>());
    }
};

struct LastName : CVTOperation<std::string> {
    // last_result passes the last step's result on, so Named must come last to give the text that
    // LastName declares.
    void execute() override { run_steps(*this, ChildrenRules{}, last_result{}, make_op<Counted>(), make_op<Named>()); }
};
