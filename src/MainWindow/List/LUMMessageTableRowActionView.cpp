#include "LUMMessageTableRowActionView.h"

#include "Platform/Layers/Transaction.h"
#include "ViewKit/CVTColorManager.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

const layers::Color unarmed_grey = layers::Color::white(0.75);

std::shared_ptr<LUMLabelView> make_action_label(LUMView& parent, const char* name, const char* text,
                                                layers::TextAlignment alignment) {
    auto label = lum_make<LUMLabelView>();
    label->set_name(name);
    label->text_layer->set_string(text);
    label->text_layer->set_font_size(19);
    label->text_layer->set_alignment_mode(alignment);
    label->custom_color = true;
    label->text_layer->set_foreground_color(layers::Color::white(1));
    parent.add_sub_view(label);
    return label;
}

}  // namespace

void LUMMessageTableRowActionView::initialize() {
    LUMRowActionView::initialize();
    layers::ScopedTransaction quiet(true);
    sfondo_view = lum_make<LUMView>();
    sfondo_view->set_name("sfondo_view");
    sfondo_view->set_opacity(0);
    add_sub_view(sfondo_view);
    action_bg_left = lum_make<LUMView>();
    action_bg_left->set_name("action_bg_left");
    action_bg_left->set_background_color(unarmed_grey);
    sfondo_view->add_sub_view(action_bg_left);
    action_label_left = make_action_label(*sfondo_view, "action_label_left", _("Trash"), layers::TextAlignment::left);
    action_bg_right = lum_make<LUMView>();
    action_bg_right->set_name("action_bg_right");
    action_bg_right->set_background_color(unarmed_grey);
    sfondo_view->add_sub_view(action_bg_right);
    action_label_right = make_action_label(*sfondo_view, "action_label_right", _("Archive"), layers::TextAlignment::right);
}

void LUMMessageTableRowActionView::set_frame(const layers::Rect& frame) {
    LUMRowActionView::set_frame(frame);
    if (!sfondo_view) return;
    layers::ScopedTransaction quiet(true);
    const double width = frame.size.width, height = frame.size.height;
    sfondo_view->set_frame({0, 0, width, height});
    sfondo_view->set_opacity(0);
    action_bg_left->set_frame({0, 0, width, height});
    action_bg_right->set_frame({0, 0, width, height});
    const double label_y = (height - 20) / 2;
    action_label_left->set_frame({30, label_y, std::max(0.0, width - 30), 20});
    action_label_right->set_frame({0, label_y, std::max(0.0, width - 30), 20});
}

void LUMMessageTableRowActionView::set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>& actions) {
    LUMRowActionView::set_swipe_actions(actions);
    layers::ScopedTransaction quiet(true);
    if (actions) {
        if (auto& left = actions->swipe_action_info_toward_left) action_label_right->text_layer->set_string(left->swipe_action_name);
        if (auto& right = actions->swipe_action_info_toward_right) action_label_left->text_layer->set_string(right->swipe_action_name);
    }
    update_armed_look(false);
    sfondo_view->set_opacity(1);
}

void LUMMessageTableRowActionView::swipe_progress(bool armed, bool toward_left) {
    layers::ScopedTransaction quiet(true);
    action_bg_right->set_hidden(!toward_left);
    action_label_right->set_hidden(!toward_left);
    action_bg_left->set_hidden(toward_left);
    action_label_left->set_hidden(toward_left);
    update_armed_look(armed);
}

void LUMMessageTableRowActionView::update_armed_look(bool armed) {
    layers::ScopedTransaction quiet(true);
    if (armed && swipe_actions) {
        if (auto& left = swipe_actions->swipe_action_info_toward_left) action_bg_right->set_background_color(left->swipe_action_color);
        if (auto& right = swipe_actions->swipe_action_info_toward_right) action_bg_left->set_background_color(right->swipe_action_color);
    } else if (!armed) {
        action_bg_right->set_background_color(unarmed_grey);
        action_bg_left->set_background_color(unarmed_grey);
    }
    action_label_left->set_opacity(armed ? 1 : 0);
    action_label_right->set_opacity(armed ? 1 : 0);
}

// The row is clear at rest, so the strip hides in both appearances.
void LUMMessageTableRowActionView::swipe_cancelled() { sfondo_view->set_opacity(0); }

void LUMMessageTableRowActionView::swipe_finished() { sfondo_view->set_opacity(0); }

}  // namespace vantor
