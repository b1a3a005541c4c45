// Must not compile: a step whose result is an int finishing with a text.
#include <string>

#include "Core/Operations/CVTBaseOperation.h"

using namespace vantor;

struct Counted : CVTOperation<int> {
    void execute() override { finish_result(std::string("three")); }
};
