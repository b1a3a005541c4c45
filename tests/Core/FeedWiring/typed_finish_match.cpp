// Compiles: a typed step finishing with its own type, with an error, or with nothing.
#include <string>

#include "Core/Operations/CVTBaseOperation.h"

using namespace vantor;

struct Named : CVTOperation<std::string> {
    bool fail = false;
    void execute() override {
        if (fail) return finish(std::nullopt, CVTError(operation_error::invalid_input));
        const std::string name = "three";
        if (name.empty()) return finish();
        finish_result(name);
    }
};
