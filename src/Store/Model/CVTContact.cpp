/*
 * Keeps the folded search copies of the mail and full name up to date as a contact is saved.
 */
#include "CVTContact.h"

#include "Platform/ObjectStore/Fold.h"

namespace vantor {

#define CVT_CLASS CVTContact
CVT_CONTACT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

void CVTContact::will_save() {
    CVTBase::will_save();
    // Repeated here because the return inside the base method ends only that method.
    if (is_deleted() || is_deleting()) return;
    auto keep = [this](const char* source, const char* folded) {
        if (!has_changed_value(source)) return;
        auto stored = value(source);
        auto* text = stored.get_if<std::string>();
        // A source without text clears its folded copy too, so no old value stays searchable.
        set_primitive_value_at(slot_for(folded), text ? os::Value(os::fold_text(*text)) : os::Value());
    };
    keep("mail", "foldedMail");
    keep("fullName", "foldedFullName");
}

}  // namespace vantor
