#pragma once
#include <memory>

#include "Platform/ObjectStore/ObjectStore.h"
#include "ViewKit/Table/LUMRowObject.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

// A store record as the object of a table row, with the record's own type.
template <class T>
class CVTLUMRecordRow : public LUMRowObject {
public:
    explicit CVTLUMRecordRow(std::shared_ptr<T> value) : record(std::move(value)) {}
    std::shared_ptr<T> record;
};

// The record a row object carries when it is a record of type T; none otherwise.
template <class T>
std::shared_ptr<T> record_of_row(const LUMRowObjectPtr& object) {
    auto* row = dynamic_cast<const CVTLUMRecordRow<T>*>(object.get());
    return row ? row->record : nullptr;
}

// The row object of the main context's current copy of the record the object carries: a commit replaces the
// main context's copies of the records it changed, so the one a row holds may be stale. None when the object
// carries no record of type T or the record is gone.
template <class T>
LUMRowObjectPtr current_record_row(const LUMRowObjectPtr& object) {
    auto record = record_of_row<T>(object);
    auto store = os::ObjectStore::default_store();
    if (!record || !store) return nullptr;
    record = store->main_context().template fetch_existing<T>(record->object_id());
    return record ? std::make_shared<const CVTLUMRecordRow<T>>(std::move(record)) : nullptr;
}

// Gives the cell's row, and through it the cell, a new object; a cell without a row takes it alone.
inline void set_cell_object(LUMCellView& cell, LUMRowObjectPtr object) {
    if (auto row = cell.row_view.lock()) {
        row->set_object(std::move(object));
    } else {
        cell.set_object(std::move(object));
    }
}

}  // namespace vantor
