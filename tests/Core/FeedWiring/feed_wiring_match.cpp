// Compiles: each step is wired to a field of its own result type, or to a variant that takes it.
#include <optional>
#include <string>
#include <variant>

#include "Core/Operations/CVTBaseOperation.h"

using namespace vantor;

struct Named : CVTOperation<std::string> {};
struct Counted : CVTOperation<int> {};
struct Takes : CVTBaseOperation {
    std::optional<std::string> name;
    std::optional<std::variant<int, std::string>> either;
};

void wire() {
    auto named = make_op<Named>();
    auto counted = make_op<Counted>();
    auto takes = make_op<Takes>();
    feed(named, takes, &Takes::name);
    feed(counted, takes, &Takes::either);
    feed(named, takes, &Takes::either);
}
