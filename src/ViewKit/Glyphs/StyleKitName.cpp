/*
 * Draws two glyphs from paths laid out in a 40 × 40 design space. Each WithFrame method enters
 * that space, which saves and scales the cairo state, then fills its path in black and restores.
 * When enter_design_space returns false nothing was saved, so the method leaves without a restore.
 */
#include "StyleKitName.h"

#include <cmath>

namespace vantor {

namespace {

constexpr double design = 40;

// Saves the state and maps design coordinates (y up) into the resized rectangle of the target. A target
// without area has nothing to draw: false, and the caller's context is left as it was (a zero scale would put
// the context into an error state for good).
bool enter_design_space(cairo_t* cr, const layers::Rect& target, StyleKitName::ResizingBehavior resizing) {
    if (!(std::abs(target.size.width) > 0) || !(std::abs(target.size.height) > 0)) return false;
    layers::Rect r = StyleKitName::resizing_rect(target, resizing);
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !(std::abs(r.size.width) > 0) ||
        !(std::abs(r.size.height) > 0) || !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
        return false;
    }
    cairo_save(cr);
    // The origin goes to the bottom edge and the negative y scale turns the axis upwards: in an 80
    // × 80 target at 0, 0, design y 0 lands at 80 and y 40 at 0.
    cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
    cairo_scale(cr, r.size.width / design, -r.size.height / design);
    return true;
}

void bar(cairo_t* cr, double x0, double x1, double y0, double y1) {
    // The radius fixes the thickness at 1.7 around the middle of y0 and y1: 6 and 7.71 give a bar
    // from 6.005 to 7.705.
    double radius = 0.85, mid = (y0 + y1) / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, mid, radius, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, x0 + radius, mid, radius, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

layers::Rect StyleKitName::resizing_rect(const layers::Rect& target, ResizingBehavior resizing) {
    layers::Rect d{0, 0, design, design};
    if (target == d || (target.size.width == 0 && target.size.height == 0)) return d;
    double sx = std::abs(target.size.width / design), sy = std::abs(target.size.height / design);
    switch (resizing) {
        // For an 80 × 20 target the scales are 2 and 0.5: fit takes 0.5 and gives 20 × 20, fill
        // takes 2 and gives 80 × 80, which overlaps the target by 30 above and below.
        case ResizingBehavior::aspect_fit: sx = sy = std::min(sx, sy); break;
        case ResizingBehavior::aspect_fill: sx = sy = std::max(sx, sy); break;
        case ResizingBehavior::stretch: break;
        case ResizingBehavior::center: sx = sy = 1; break;
    }
    layers::Size size{design * sx, design * sy};
    return {target.origin.x + (target.size.width - size.width) * 0.5, target.origin.y + (target.size.height - size.height) * 0.5,
            size.width, size.height};
}

void StyleKitName::drawMenu(cairo_t* cr) { drawMenuWithFrame(cr, {0, 0, design, design}, ResizingBehavior::aspect_fit); }

void StyleKitName::drawMenuWithFrame(cairo_t* cr, const layers::Rect& target, ResizingBehavior resizing) {
    if (!enter_design_space(cr, target, resizing)) return;
    cairo_new_path(cr);
    bar(cr, 3, 37, 6, 7.71);
    bar(cr, 3, 37, 19.65, 21.35);
    bar(cr, 3, 37, 33.29, 35);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_restore(cr);
}

void StyleKitName::drawSearch(cairo_t* cr) { drawSearchWithFrame(cr, {0, 0, design, design}, ResizingBehavior::aspect_fit); }

void StyleKitName::drawSearchWithFrame(cairo_t* cr, const layers::Rect& target, ResizingBehavior resizing) {
    if (!enter_design_space(cr, target, resizing)) return;
    cairo_push_group(cr);  // the transparency layer
    cairo_rectangle(cr, 0, 2, 38, 38);
    cairo_clip(cr);

    const double cx = 17.52, cy = 22.47;
    cairo_new_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 13.03, 0, 2 * M_PI);  // the lens
    cairo_close_path(cr);
    // The outer ring with the handle towards the lower right.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 37.81, 3.05);
    cairo_line_to(cr, 28.03, 12.84);
    // The full turn puts the end after the start: the arc runs from about -42 to 313 degrees,
    // leaving a gap of some 5 degrees where the handle joins.
    double start = std::atan2(12.84 - cy, 28.03 - cx), end = std::atan2(11.97 - cy, 27.16 - cx) + 2 * M_PI;
    cairo_arc(cr, cx, cy, std::hypot(28.03 - cx, 12.84 - cy), start, end);
    cairo_line_to(cr, 27.16, 11.97);
    cairo_line_to(cr, 36.94, 2.18);
    cairo_curve_to(cr, 37.18, 1.94, 37.57, 1.94, 37.81, 2.18);
    cairo_curve_to(cr, 38.05, 2.42, 38.05, 2.81, 37.81, 3.05);
    cairo_close_path(cr);

    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // Both circles run the same way round, so the even-odd rule is what keeps the lens hollow; a
    // winding fill would cover it.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace vantor
