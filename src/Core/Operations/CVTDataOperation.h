#pragma once
#include <any>
#include <functional>
#include <memory>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

// An operation that runs one asynchronous transaction of the default store and finishes with its value or
// its error. Subclasses override run; a creator may set data_block instead.
template <class T>
class CVTDataOperation : public CVTOperation<T> {
public:
    std::function<T(os::Transaction&)> data_block;

    // The transaction body; the base has none.
    virtual T run(os::Transaction&) { throw CVTError(operation_error::not_implemented); }

    void execute() override {
        auto self = std::static_pointer_cast<CVTDataOperation<T>>(this->shared_self());
        auto store = os::ObjectStore::default_store();
        if (!store) {
            this->finish_error(CVTError(data_error::missing_transaction));
            return;
        }
        std::function<T(os::Transaction&)> body = data_block;
        if (!body) body = [self](os::Transaction& transaction) { return self->run(transaction); };
        // Both handlers hold the operation until one of them has finished it.
        store->perform<T>(
            std::move(body), [self](T value) { self->finish_result(std::move(value)); },
            [self](std::exception_ptr failure) { self->finish_error(error_from_exception(failure)); });
    }
};

}  // namespace vantor
