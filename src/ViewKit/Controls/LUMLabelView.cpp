/*
 * Measures label text as Pango markup and keeps a text layer stretched over its label in a colour
 * that suits the appearance. Setup adds the layer, sets its font defaults and ties its edges to
 * the label; both refresh methods read the appearance again and end in update_text_color.
 */
#include "LUMLabelView.h"

#include <glib.h>

namespace vantor {

using layers::ConstraintAttribute;

layers::Size LUMAttributedString::size() const {
    return layers::measure_text(markup, true, font_family, font_size);
}

LUMAttributedString LUMTextLayer::attributed_text() const {
    if (auto& markup = attributed_markup()) return {*markup, font_name(), font_size()};
    if (auto& text = string()) {
        // The result is measured as markup, so an ampersand or a less-than sign in plain text has
        // to be escaped. Only this branch replaces a font size of 0 or less with 11.
        g_autofree char* escaped = g_markup_escape_text(text->c_str(), -1);
        return {escaped, font_name(), font_size() > 0 ? font_size() : 11};
    }
    return {};
}

layers::Size LUMTextLayer::text_size() const {
    if (!has_text()) return {0, 0};
    return attributed_text().size();
}

void LUMLabelView::setup_text_layer() {
    text_layer->set_name("LUMLabelView");
    text_layer->set_contents_scale(2.0);
    add_sublayer(text_layer);
    text_layer->set_font_name("");
    text_layer->set_font_size(11);
    text_layer->set_truncation_mode(layers::TextTruncation::end);
    constrain_text_layer();
}

void LUMLabelView::constrain_text_layer() {
    if (!layout_manager()) set_layout_manager(std::make_shared<layers::ConstraintLayoutManager>());
    if (!text_layer->layout_manager()) text_layer->set_layout_manager(std::make_shared<layers::ConstraintLayoutManager>());
    for (auto attribute : {ConstraintAttribute::min_x, ConstraintAttribute::max_x, ConstraintAttribute::min_y, ConstraintAttribute::max_y}) {
        text_layer->add_constraint(std::make_shared<layers::Constraint>(attribute, "superlayer", attribute, 1.0, 0.0));
    }
}

void LUMLabelView::update_text_color() {
    if (custom_color) return;
    text_layer->set_foreground_color(dark_mode ? layers::Color::white(1) : layers::Color::white(0));
}

void LUMLabelView::refresh_scale_and_appearance() {
    // Set first, because the text layer copies this view's scale two lines down.
    set_contents_scale(host_scale());
    dark_mode = is_dark_mode();
    text_layer->set_contents_scale(contents_scale());
    update_text_color();
}

void LUMLabelView::update_dark_mode() {
    dark_mode = is_dark_mode();
    update_text_color();
}

}  // namespace vantor
