#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "EntityMacros.h"

namespace vantor::os {
class Context;
}

namespace vantor {

#define CVT_BASE_ATTRIBUTES(X) \
    X(createDate, date)        \
    X(updateDate, date)        \
    X(zguid, string)

// The root of every record: its dates and its own identifier, the zguid.
class CVTBase : public os::ManagedObject {
public:
    using key_owner = CVTBase;
    CVT_BASE_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)

    // createDate, then updateDate read from the clock again, then a new upper-case UUID as zguid.
    void awake_from_insert() override;
    // Refreshes updateDate on every save of a changed record, unless the caller set it in this transaction.
    void will_save() override;
    // Sets attributes on many rows of an entity (Context::update_rows): rows not loaded here get the
    // updateDate that will_save gives a changed record.
    static void update_rows(os::Context& transaction, std::string_view entity, const std::vector<std::int64_t>& rows,
                            const std::vector<std::pair<std::string, os::Value>>& values);

private:
    static os::Value save_date();
};

}  // namespace vantor
