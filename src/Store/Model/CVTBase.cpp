/*
 * Gives a new record its dates and identifier, and keeps updateDate current on two paths:
 * will_save for a record being saved, update_rows for changes made directly on rows. Both take the
 * date from save_date.
 */
#include "CVTBase.h"

#include <chrono>

#include "Platform/ObjectStore/Context.h"
#include "Platform/ObjectStore/Uuid.h"

namespace vantor {

void CVTBase::awake_from_insert() {
    auto now = std::chrono::system_clock::now();  // one moment: a new record was never updated after it was made
    set_createDate(now);
    set_updateDate(now);
    set_zguid(os::make_uuid_text());
}

os::Value CVTBase::save_date() { return os::Value(std::optional<os::Date>(std::chrono::system_clock::now())); }

void CVTBase::update_rows(os::Context& transaction, std::string_view entity, const std::vector<std::int64_t>& rows,
                          const std::vector<std::pair<std::string, os::Value>>& values) {
    transaction.update_rows(transaction.model().named(entity), rows, values, {{"updateDate", save_date()}});
}

void CVTBase::will_save() {
    // A record on its way out gets no new date.
    if (is_deleted() || is_deleting()) return;
    // A date already set among the pending changes wins over the clock.
    if (!has_changed_value("updateDate")) set_primitive_value_at(slot_for("updateDate"), save_date());
}

}  // namespace vantor
