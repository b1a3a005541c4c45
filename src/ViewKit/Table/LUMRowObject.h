#pragma once
#include <memory>

namespace vantor {

// What a row shows, as its table's owner hands it over: the records of a row model derive from it, so a row
// holds its record with the record's own type.
class LUMRowObject {
public:
    virtual ~LUMRowObject() = default;
};

using LUMRowObjectPtr = std::shared_ptr<const LUMRowObject>;

}  // namespace vantor
