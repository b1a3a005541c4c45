// Must not compile: a composite of text whose last step gives a count.
#include <string>

#include "Core/Operations/CVTComposite.h"

using namespace vantor;

struct Counted : CVTOperation<int> {};
struct Named : CVTOperation<std::string> {};

struct LastName : CVTOperation<std::string> {
    void execute() override { run_steps(*this, ChildrenRules{}, last_result{}, make_op<Named>(), make_op<Counted>()); }
};
