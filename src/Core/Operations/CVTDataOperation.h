#pragma once
#include <any>
#include <exception>
#include <functional>
#include <memory>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

// The error an operation finishes with when its transaction failed: the body's own CVTError as it was
// thrown, a store failure as an error of the "Store" domain with SQLite's code.
inline CVTError error_from_transaction_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CVTError& error) {
        return error;
    } catch (const os::StoreError& error) {
        return CVTError::platform(error_domain::store, error.code(), error.what());
    } catch (const std::exception& error) {
        return CVTError::platform("Exception", 0, error.what());
    } catch (...) {
        return CVTError::platform("Exception", 0, "unknown exception");
    }
}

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
            std::move(body), [self](T value) { self->finish_result(std::any(std::move(value))); },
            [self](std::exception_ptr failure) { self->finish_error(error_from_transaction_failure(failure)); });
    }
};

}  // namespace vantor
