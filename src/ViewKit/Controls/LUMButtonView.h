#pragma once
#include <functional>
#include <memory>

#include "LUMImageView.h"
#include "LUMLabelView.h"
#include "LUMOverView.h"

namespace vantor {

enum class button_type { standard = 0, toggle = 1 };
enum class button_status { off = 0, mixed = 1, on = 2 };

// A button drawn as layers: a base holding the image and the title, an overlay on top tinted for hover and
// state. Standard buttons click; toggle buttons flip between off and on.
class LUMButtonView : public LUMOverView {
public:
    LUMButtonView() : base(lum_make<LUMView>()), overlay(lum_make<LUMView>()) {}

    button_type type = button_type::standard;
    button_status status = button_status::off;
    bool enabled = true;
    button_status cached_status = button_status::off;
    std::function<void(LUMButtonView&)> click_block;
    std::function<void(LUMButtonView&, LUMView& overlay, button_status)> render_status_block;
    std::shared_ptr<LUMView> base;
    std::shared_ptr<LUMView> overlay;
    bool use_overlay = true;
    bool use_images = false;
    std::shared_ptr<layers::Image> image;
    std::shared_ptr<layers::Image> mixed_image;
    std::shared_ptr<layers::Image> alternate_image;
    // The name screen readers read, for a button that shows no title (its action).
    std::string accessible_label;

    void initialize() override {
        LUMOverView::initialize();
        setup_layers();
    }
    // The image view and the title, made on first use.
    virtual const std::shared_ptr<LUMImageView>& get_image_view();
    virtual const std::shared_ptr<LUMLabelView>& get_label();
    virtual void setup_layers();
    virtual void hover_changed(bool value) { (void)value; }
    virtual void highlight_overlay(bool value);
    virtual void render_status(button_status status);
    virtual void render_overlay(button_status status);

    void set_frame(const layers::Rect& frame) override;
    void set_hovering(bool value) override;
    LUMAccessibleInfo accessible_info() const override;
    bool accepts_mouse_down(const LUMEvent&) override { return true; }
    void mouse_down(const LUMEvent& event) override;
    void mouse_up(const LUMEvent& event) override;

protected:
    bool event_inside(const LUMEvent& event) const;

private:
    std::shared_ptr<LUMImageView> image_view_;
    std::shared_ptr<LUMLabelView> label_;
};

class LUMPopUpButtonView;

// Supplies the menu a pop-up button shows.
class LUMPopUpButtonViewProtocol {
public:
    virtual ~LUMPopUpButtonViewProtocol() = default;
    virtual Glib::RefPtr<Gio::MenuModel> menu_for_popup_button(LUMPopUpButtonView& button) = 0;
};

// A button that pops up its delegate's menu (a GtkPopoverMenu) when pressed.
class LUMPopUpButtonView : public LUMButtonView {
public:
    std::weak_ptr<LUMPopUpButtonViewProtocol> popupbtn_delegatex;

    void mouse_down(const LUMEvent& event) override;
    void mouse_up(const LUMEvent& event) override;
    void render_overlay(button_status) override {}
    LUMAccessibleInfo accessible_info() const override;
    virtual void show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, const LUMEvent& event);
};

}  // namespace vantor
