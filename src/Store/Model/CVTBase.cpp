#include "CVTBase.h"

#include <chrono>

#include "Platform/ObjectStore/Uuid.h"

namespace vantor {

void CVTBase::awake_from_insert() {
    set_createDate(std::chrono::system_clock::now());
    set_updateDate(std::chrono::system_clock::now());
    set_zguid(os::make_uuid_text());
}

void CVTBase::will_save() {
    if (is_deleted() || is_deleting()) return;
    if (!has_changed_value("updateDate")) {
        set_primitive_value_at(slot_for("updateDate"), os::Value(std::optional<os::Date>(std::chrono::system_clock::now())));
    }
}

}  // namespace vantor
