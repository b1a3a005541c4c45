#pragma once
#include <memory>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

// A store step whose record result is handed over as the same record of the store's main context (read on the
// main thread), so the caller never keeps a record of an ended transaction. When there is none, or the main
// context cannot find it, the step fails with `missing`.
template <class Record>
class CVTMainRecordDataOperation : public CVTDataOperation<std::shared_ptr<Record>> {
public:
    explicit CVTMainRecordDataOperation(CVTError missing) : missing_(std::move(missing)) {}

    void execute() override {
        auto self = std::static_pointer_cast<CVTMainRecordDataOperation<Record>>(this->shared_self());
        auto store = os::ObjectStore::default_store();
        if (!store) {
            this->finish_error(CVTError(data_error::missing_transaction));
            return;
        }
        store->template perform<std::shared_ptr<Record>>(
            [self](os::Transaction& transaction) { return self->run(transaction); },
            [self, store](std::shared_ptr<Record> record) {
                if (!record) {
                    self->finish_error(self->missing_);
                    return;
                }
                auto id = record->object_id();
                // The transaction's record is dropped here, off the main thread, before the hop.
                record.reset();
                main_queue::run_or_async([self, store, id] {
                    std::shared_ptr<Record> main;
                    try {
                        main = store->main_context().template fetch_existing<Record>(id);
                    } catch (const std::exception&) {
                        main = nullptr;
                    }
                    if (main) {
                        self->finish_result(std::move(main));
                    } else {
                        self->finish_error(self->missing_);
                    }
                });
            },
            [self](std::exception_ptr failure) { self->finish_error(error_from_exception(failure)); });
    }

private:
    CVTError missing_;
};

}  // namespace vantor
