#pragma once
#include <memory>

#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Controls/LUMImageView.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

// The row of a folder in an account group: its icon tinted with the label's colour, its name and its total
// of threads (nothing for 0). Selection switches the name to the medium weight and the stronger colour.
class LUMFolderTableCellView : public LUMRowView {
public:
    std::shared_ptr<LUMImageView> img_view;
    std::shared_ptr<LUMLabelView> folder_label;
    std::shared_ptr<LUMLabelView> folder_counter;

    void initialize() override;
    void set_frame(const layers::Rect& frame) override;
    void set_object(LUMRowObjectPtr value) override;
    void set_selected(bool value) override;
    void refresh_row() override;
    void dark_mode_changed() override;
    virtual void update_selection_look();
    // A list item: the folder's name and its total of threads.
    LUMAccessibleInfo accessible_info() const override;

private:
    void object_changed();
};

// The 36-point header of an account group: the account's picture and name, with a shade while hovered.
class LUMFolderAccountButtonView : public LUMButtonView {
public:
    float alpha_overlay = 0.6f;
    const std::shared_ptr<LUMView>& get_overlay_hover_view();
    const std::shared_ptr<LUMLabelView>& get_account_label();
    const std::shared_ptr<LUMImageView>& get_account_image_view();
    // "Sign in needed" under the address while Google no longer accepts the account's sign-in.
    const std::shared_ptr<LUMLabelView>& get_sign_in_label();
    void set_needs_sign_in(bool value);

    void setup_layers() override;
    void set_frame(const layers::Rect& frame) override;
    void set_hovering(bool value) override;
    LUMAccessibleInfo accessible_info() const override;

private:
    std::shared_ptr<LUMView> overlay_hover_view_;
    std::shared_ptr<LUMLabelView> account_label_;
    std::shared_ptr<LUMImageView> account_image_view_;
    std::shared_ptr<LUMLabelView> sign_in_label_;
    bool needs_sign_in_ = false;
};

}  // namespace vantor
