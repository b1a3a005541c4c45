#pragma once
#include <memory>
#include <string>

#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

class CVTContact;

// The cell of one contact: its mail (with name and rank when it has a name of its own) and its source.
class CVTContactTableCellView : public LUMCellView {
public:
    std::shared_ptr<LUMLabelView> contact_name_field;
    std::shared_ptr<LUMLabelView> contact_name_sub_field;

    // The two lines of a contact: "mail - Full Name rank" (the mail alone without a name of its own), and
    // "App", "Contacts" or the provider by the contact's source. Nothing for a line its contact leaves unset.
    static std::optional<std::string> title_of(const CVTContact& contact);
    static std::optional<std::string> source_of(const CVTContact& contact);

    void initialize() override;
    void set_frame(const layers::Rect& frame) override;
    void set_object(LUMRowObjectPtr value) override;
    void refresh_row() override;
};

}  // namespace vantor
