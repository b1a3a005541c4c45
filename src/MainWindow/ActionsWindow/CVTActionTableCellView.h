#pragma once
#include <memory>

#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

class CVTAction;

// The cell of one stored action: its title, its subject and its details on three lines. A cell is reused for
// other records, so every fill writes all three lines; an object that is no action record leaves them empty.
class CVTActionTableCellView : public LUMCellView {
public:
    std::shared_ptr<LUMLabelView> action_name_field;
    std::shared_ptr<LUMLabelView> action_desc_field;
    std::shared_ptr<LUMLabelView> action_info_field;

    void initialize() override;
    void set_frame(const layers::Rect& frame) override;
    void set_object(LUMRowObjectPtr value) override;
    void set_selected(bool value) override;
    // The record changed in the store: the row takes the main context's new copy of it and shows that.
    void refresh_row() override;
    virtual void update_with_object(const LUMRowObjectPtr& value);
};

}  // namespace vantor
