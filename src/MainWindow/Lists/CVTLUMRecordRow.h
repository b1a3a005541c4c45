#pragma once
#include <memory>

#include "ViewKit/Table/LUMRowObject.h"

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

}  // namespace vantor
