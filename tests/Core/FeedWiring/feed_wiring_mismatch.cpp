// Must not compile: a step whose result is an int wired to a text field.
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"

using namespace vantor;

struct Counted : CVTOperation<int> {};
struct Takes : CVTBaseOperation {
    std::optional<std::string> name;
};

void wire() {
    auto counted = make_op<Counted>();
    auto takes = make_op<Takes>();
    feed(counted, takes, &Takes::name);
}
