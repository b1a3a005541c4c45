/*
 * Drives the layer-based controls with hand-made mouse events and reads back their status, overlay
 * colour, image contents and position. Events go straight to the handlers with a null first
 * member, so no real input is involved. The button tests share a fixture that places one button in
 * a parent view and counts its clicks.
 */
#include <giomm/menu.h>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Controls/LUMDragView.h"

using namespace vantor;

namespace {

InputEvent at(double x, double y) {
    InputEvent e;
    e.location = {x, y};
    return e;
}

std::shared_ptr<layers::Image> image_of(double shade) {
    return layers::Image::draw({4, 4}, 1, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_paint(cr);
    });
}

struct ButtonFixture : ::testing::Test {
    // The button covers x from 10 to 110 and y from 10 to 40, so a release at (50, 30) is inside,
    // while (200, 200) and (250, 30) are outside.
    void SetUp() override {
        parent->set_frame({0, 0, 300, 300});
        parent->add_sub_view(button);
        button->set_frame({10, 10, 100, 30});
        button->click_block = [this](LUMButtonView&) { ++clicks; };
    }
    // The press is fixed at (20, 20), inside the button; the arguments choose only where it is
    // released.
    void click(double x, double y) {
        auto down = at(20, 20), up = at(x, y);
        button->mouse_down(LUMEvent{nullptr, down});
        button->mouse_up(LUMEvent{nullptr, up});
    }
    std::shared_ptr<LUMView> parent = lum_make<LUMView>();
    std::shared_ptr<LUMButtonView> button = lum_make<LUMButtonView>();
    int clicks = 0;
};

TEST_F(ButtonFixture, StandardAndToggleClicksInsideAndOutside) {
    EXPECT_TRUE(button->get_label());  // made when the frame was set
    click(50, 30);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->status, button_status::off);
    click(200, 200);  // released outside: drawn off, no click
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->status, button_status::off);
    EXPECT_FALSE(button->overlay->background_color());

    button->type = button_type::toggle;
    struct Case {
        button_status before;
        layers::Point release;
        button_status after;
        int clicks;
    } cases[] = {
        {button_status::off, {50, 30}, button_status::on, 1},
        {button_status::on, {50, 30}, button_status::off, 1},
        {button_status::mixed, {50, 30}, button_status::on, 1},
        {button_status::on, {250, 30}, button_status::on, 0},  // outside: restored, no click
    };
    for (auto& c : cases) {
        clicks = 0;
        // Writing the status directly gives each case its own starting point, whatever the case
        // before it left behind.
        button->status = c.before;
        click(c.release.x, c.release.y);
        EXPECT_EQ(button->status, c.after) << int(c.before);
        EXPECT_EQ(clicks, c.clicks) << int(c.before);
    }
    // The last case was released outside and went back to on, so the overlay is read in the on
    // state.
    EXPECT_EQ(button->overlay->background_color()->alpha, 0.8);  // on tints the overlay
}

TEST_F(ButtonFixture, DisabledButtonNeitherDrawsNorClicks) {
    button->highlight_overlay(true);
    button->enabled = false;
    // The highlight was asked for while the button was enabled; once it is disabled, even hovering
    // must leave the overlay without colour.
    button->set_hovering(true);
    EXPECT_FALSE(button->overlay->background_color());
    button->use_images = true;
    button->image = image_of(1);
    // With images switched on and one supplied, a click that did draw would leave something in the
    // image view.
    click(50, 30);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->status, button_status::off);
    EXPECT_FALSE(button->get_image_view()->contents());
}

TEST_F(ButtonFixture, StateImagesAndCustomDrawing) {
    // The naming is easy to misread: alternate_image is shown for off, and image for on.
    button->alternate_image = image_of(0);
    button->image = image_of(1);
    button->get_image_view();
    EXPECT_TRUE(button->use_images);
    button->render_status(button_status::off);
    EXPECT_EQ(button->get_image_view()->contents(), button->alternate_image);
    button->render_status(button_status::on);
    EXPECT_EQ(button->get_image_view()->contents(), button->image);
    button->render_status(button_status::mixed);  // no mixed image: cleared
    EXPECT_FALSE(button->get_image_view()->contents());

    std::vector<button_status> drawn;
    button->render_status_block = [&](LUMButtonView&, LUMView&, button_status s) { drawn.push_back(s); };
    button->render_status(button_status::on);
    EXPECT_EQ(drawn, std::vector<button_status>{button_status::on});
    // The image view was already empty after the mixed step, so an image here could only have come
    // from drawing the on state.
    EXPECT_FALSE(button->get_image_view()->contents());  // the block replaces the state image
    EXPECT_EQ(button->overlay->background_color()->alpha, 0.8);
    button->use_overlay = false;
    // Drawing off normally clears the tint. With use_overlay false the 0.8 from the on state
    // stays, which shows that the overlay was not touched at all.
    button->render_status(button_status::off);
    EXPECT_EQ(button->overlay->background_color()->alpha, 0.8);  // untouched
}

TEST(PopUpButton, SetsItsStateAndAsksForTheMenuEvenWhenDisabled) {
    test::LogCapture logs;
    struct Delegate : LUMPopUpButtonViewProtocol {
        int asked = 0;
        Glib::RefPtr<Gio::MenuModel> menu_for_popup_button(LUMPopUpButtonView&) override {
            ++asked;
            // An empty but valid menu lets the button go on to look for a place to show it, which
            // is where the log line checked below comes from.
            return Gio::Menu::create();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto button = lum_make<LUMPopUpButtonView>();
    button->popupbtn_delegatex = delegate;
    button->enabled = false;
    auto e = at(1, 1);
    // Being disabled stops the drawing only: the status still turns on and the delegate is still
    // asked, but the overlay stays without colour.
    button->mouse_down(LUMEvent{nullptr, e});
    EXPECT_EQ(button->status, button_status::on);
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_TRUE(logs.contains("missing nsview"));  // detached: nowhere to show it
    EXPECT_FALSE(button->overlay->background_color());
    button->mouse_up(LUMEvent{nullptr, e});
    EXPECT_EQ(button->status, button_status::off);
}

TEST(LabelAndImages, AttributedLabelsAndDarkImages) {
    auto label = lum_make<LUMLabelView>();
    label->text_layer->set_string("Inbox");
    EXPECT_EQ(label->get_text(), "Inbox");
    auto plain = label->text_layer->text_size();
    EXPECT_GT(plain.width, 0);
    label->text_layer->set_attributed_markup("<b>Inbox</b> <big>12</big>");
    // Once markup has been set there is no plain string to return, and text_size() measures the
    // attributed text instead.
    EXPECT_FALSE(label->get_text());
    auto attributed = label->text_layer->attributed_text();
    EXPECT_EQ(label->text_layer->text_size(), attributed.size());
    EXPECT_GT(attributed.size().width, plain.width);

    label->dark_mode = true;
    label->update_text_color();
    EXPECT_EQ(label->text_layer->foreground_color(), layers::Color::white(1));
    // With custom_color set, update_text_color() leaves the colour alone, so the red survives the
    // change back to light.
    label->custom_color = true;
    label->text_layer->set_foreground_color(layers::Color::rgb(1, 0, 0));
    label->dark_mode = false;
    label->update_text_color();
    EXPECT_EQ(label->text_layer->foreground_color(), layers::Color::rgb(1, 0, 0));

    auto image_view = lum_make<LUMDarkModeImageView>();
    image_view->image = image_of(0.5);
    // While no dark image is set, the ordinary one serves both modes.
    for (bool dark : {false, true}) {
        image_view->dark_mode = dark;
        image_view->dark_mode_changed();
        EXPECT_EQ(image_view->contents(), image_view->image);
    }
    // dark_mode is still true from the last pass of the loop, so the new dark image is picked up
    // at once.
    image_view->darkmode_image = image_of(0.1);
    image_view->dark_mode_changed();
    EXPECT_EQ(image_view->contents(), image_view->darkmode_image);
}

TEST(DragView, FollowsThePointerWithinItsSuperlayer) {
    auto parent = lum_make<LUMView>();
    parent->set_frame({0, 0, 200, 100});
    auto handle = lum_make<LUMDragView>();
    handle->set_frame({50, 50, 20, 20});
    parent->add_sub_view(handle);
    int steps = 0;
    handle->dragged_block = [&](LUMDragView&) { ++steps; };
    // The handle moves by the difference between the two points, not to the second point itself.
    auto drag = [&](layers::Point from, layers::Point to) {
        auto a = at(from.x, from.y), b = at(to.x, to.y);
        handle->begin_drag(LUMEvent{nullptr, a});
        handle->mouse_dragged(LUMEvent{nullptr, b});
        handle->end_drag(LUMEvent{nullptr, b});
    };

    handle->drag_type = lum_drag::horizontal;
    // Only the x part of (10, 30) counts in a horizontal drag: 50 + 10 = 60, and y stays at 50.
    drag({0, 0}, {10, 30});
    EXPECT_EQ(handle->frame().origin, layers::Point(60, 50));
    handle->drag_type = lum_drag::free;
    drag({0, 0}, {500, -500});
    // Unclamped this would be (560, -450). The largest x that keeps the handle inside is 200 - 20
    // = 180, and the smallest y is 0.
    EXPECT_EQ(handle->frame().origin, layers::Point(180, 0));  // clamped to the superlayer
    handle->canDragOutOfSuperYiew = true;
    // Starts from x = 180, where the last drag ended, and passes the former limit to reach 230.
    drag({0, 0}, {50, 0});
    EXPECT_EQ(handle->frame().origin, layers::Point(230, 0));
    EXPECT_EQ(steps, 3);

    handle->canDragOutOfSuperYiew = false;
    handle->set_frame({0, 0, 300, 20});  // wider than its superlayer: the upper bound wins
    // The upper bound for x is 200 - 300 = -100, below the lower bound of 0, and it is the one
    // that holds. For y the bound is 100 - 20 = 80, so 10 is kept.
    EXPECT_EQ(handle->clamped_origin({10, 10}), layers::Point(-100, 10));
}

}  // namespace
