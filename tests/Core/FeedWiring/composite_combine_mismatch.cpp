// Must not compile: a combine that takes a step's count as text.
#include <optional>
#include <string>

#include "Core/Operations/CVTComposite.h"

using namespace vantor;

struct Counted : CVTOperation<int> {};

struct Label : CVTOperation<std::string> {
    void execute() override {
        run_steps(*this, ChildrenRules::one_level(),
                  [](std::optional<std::string> name) -> std::optional<std::string> { return name; },
                  make_op<Counted>());
    }
};
