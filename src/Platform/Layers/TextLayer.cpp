/*
 * Lays out, measures and draws a layer's text with Pango, keeping one cached layout per layer.
 * Setters that affect shaping drop that layout, and the next measurement or draw rebuilds it from
 * the current settings. Requests go through layout(), which chooses between a constrained and an
 * unconstrained width and records the choice in layout_width_. alignment_offset() reads that
 * record, so layout() for the current bounds has to come first. Measuring without a layer uses the
 * same Pango context but a layout of its own.
 */
#include "TextLayer.h"

#include <pango/pangocairo.h>

#include "Platform/Foundation/SharedObjects.h"

namespace vantor::layers {

namespace {

// One Pango context for measuring and laying out, made on first use (main thread).
struct MeasuringContext {
    CResource<PangoContext, g_object_unref> context{pango_font_map_create_context(pango_cairo_font_map_get_default())};
    MeasuringContext() {
        CResource<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
        // Without metric hinting, glyph advances are not rounded to whole pixels, so measured
        // widths stay fractional.
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context.get(), options.get());
    }
};

PangoContext* shared_context() { return shared_object<MeasuringContext>().context.get(); }

using FontDescription = CResource<PangoFontDescription, pango_font_description_free>;

FontDescription font_description(const std::string& name, double size, bool bold) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, name.empty() ? TextLayer::system_font_family() : name.c_str());
    // An absolute size is not converted by the context's resolution, as a size in points would be.
    // Pango counts in 1/1024 units, so 13 becomes 13312.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    return FontDescription(desc);
}

void set_text(PangoLayout* layout, const std::string& text, bool is_markup) {
    if (is_markup) {
        g_autoptr(PangoAttrList) attrs = nullptr;
        g_autofree char* plain = nullptr;
        if (pango_parse_markup(text.c_str(), -1, 0, &attrs, &plain, nullptr, nullptr)) {
            pango_layout_set_text(layout, plain, -1);
            pango_layout_set_attributes(layout, attrs);
            return;
        }
    }
    // Markup that fails to parse also ends up here and is laid out literally, tags included.
    pango_layout_set_text(layout, text.c_str(), -1);
}

// Uses the logical extents, not the ink, so spacing and line height count whichever letters are
// present.
Size pixel_size(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

}  // namespace

const char* TextLayer::system_font_family() { return "Sans"; }

TextLayer::TextLayer() { set_needs_display_on_bounds_change(true); }

TextLayer::~TextLayer() = default;

// Resets the three cached values together. Dropping the layout forces a rebuild, -2 marks that no
// width has been applied, and -1 makes natural_width() measure again. A stale natural width would
// make layout() misjudge whether the new text fits.
void TextLayer::text_changed() {
    layout_.reset();
    layout_width_ = -2;
    natural_width_ = -1;
    set_needs_display();
}

void TextLayer::set_string(std::string text) {
    // An unset string differs from an empty one, so setting "" on a fresh layer still counts as a
    // change and makes has_text() true.
    if (string_ == text && !markup_) return;
    string_ = std::move(text);
    markup_.reset();
    text_changed();
}

void TextLayer::set_attributed_markup(std::string markup) {
    if (markup_ == markup && !string_) return;
    markup_ = std::move(markup);
    // Setting either kind of text clears the other, so the two are never both set.
    string_.reset();
    text_changed();
}

void TextLayer::set_font_name(std::string name) {
    if (font_name_ == name) return;
    font_name_ = std::move(name);
    text_changed();
}

void TextLayer::set_font_size(double size) {
    if (font_size_ == size) return;
    font_size_ = size;
    text_changed();
}

void TextLayer::set_bold(bool bold) {
    if (bold_ == bold) return;
    bold_ = bold;
    text_changed();
}

void TextLayer::set_foreground_color(Color color) {
    if (foreground_ == color) return;
    foreground_ = color;
    // Colour is applied when drawing, so the shaped layout stays valid and only a redraw is
    // needed.
    set_needs_display();
}

void TextLayer::set_alignment_mode(TextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    text_changed();
}

void TextLayer::set_truncation_mode(TextTruncation truncation) {
    if (truncation_ == truncation) return;
    truncation_ = truncation;
    text_changed();
}

void TextLayer::set_wrapped(bool wrapped) {
    if (wrapped_ == wrapped) return;
    wrapped_ = wrapped;
    text_changed();
}

double TextLayer::natural_width() const {
    if (natural_width_ < 0) natural_width_ = pixel_size(layout(-1)).width;
    return natural_width_;
}

// Works only on an unconstrained layout: for text 80 wide in a layer 200 wide, the spare 120 gives
// an offset of 60 when centred and 120 when right-aligned. Once a width has been applied the
// offset is 0, as adding one would shift the text twice.
double TextLayer::alignment_offset() const {
    double width = bounds().size.width;
    if (wrapped_ || layout_width_ >= 0 || width < 0) return 0;  // Pango aligns within the width itself
    double spare = width - natural_width();
    switch (alignment_) {
        case TextAlignment::center: return spare / 2;
        case TextAlignment::right: return spare;
        default: return 0;
    }
}

// A width change reflows the text only when it no longer fits: resizing a list of short labels shapes nothing.
PangoLayout* TextLayer::layout(double width) const {
    // Text that fits is switched to the unconstrained layout: with a natural width of 80, widths
    // of 200 and 150 both become -1 and reuse it. natural_width() may call back with -1, which
    // skips this test, so the recursion ends. With no layout yet, the requested width is applied
    // directly.
    if (width >= 0 && !wrapped_ && layout_ && natural_width() <= width) width = -1;
    if (layout_ && layout_width_ == width) return layout_.get();
    if (!layout_) {
        layout_.reset(pango_layout_new(shared_context()));
        pango_layout_set_font_description(layout_.get(), font_description(font_name_, font_size_, bold_).get());
        if (markup_) {
            set_text(layout_.get(), *markup_, true);
        } else {
            set_text(layout_.get(), string_.value_or(""), false);
        }
        switch (alignment_) {
            case TextAlignment::center: pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_CENTER); break;
            case TextAlignment::right: pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_RIGHT); break;
            case TextAlignment::justified: pango_layout_set_justify(layout_.get(), TRUE); break;
            default: break;
        }
        static constexpr PangoEllipsizeMode modes[] = {PANGO_ELLIPSIZE_NONE, PANGO_ELLIPSIZE_START, PANGO_ELLIPSIZE_MIDDLE,
                                                       PANGO_ELLIPSIZE_END};
        // Indexed by the enum's value, so the order here must match TextTruncation.
        pango_layout_set_ellipsize(layout_.get(), modes[int(truncation_)]);
    }
    layout_width_ = width;
    pango_layout_set_width(layout_.get(), width < 0 ? -1 : int(width * PANGO_SCALE));
    if (!wrapped_ && width >= 0) pango_layout_set_height(layout_.get(), 0);  // one line
    return layout_.get();
}

Size TextLayer::preferred_size() const {
    if (!has_text()) return {0, 0};
    return pixel_size(layout(wrapped_ ? bounds().size.width : -1));
}

void TextLayer::draw(cairo_t* cr) {
    if (!has_text()) return;
    // Must precede alignment_offset() below, which depends on the width this call applied.
    PangoLayout* l = layout(bounds().size.width);
    cairo_set_source_rgba(cr, foreground_.red, foreground_.green, foreground_.blue, foreground_.alpha);
    cairo_move_to(cr, bounds().origin.x + alignment_offset(), bounds().origin.y);
    pango_cairo_show_layout(cr, l);
}

Size measure_text(const std::string& text, bool is_markup, const std::string& font_name, double size, bool bold,
                  double wrap_width) {
    // Returns early because Pango gives even an empty layout the height of a line.
    if (text.empty()) return {0, 0};
    g_autoptr(PangoLayout) layout = pango_layout_new(shared_context());
    pango_layout_set_font_description(layout, font_description(font_name, size, bold).get());
    set_text(layout, text, is_markup);
    if (wrap_width >= 0) pango_layout_set_width(layout, int(wrap_width * PANGO_SCALE));
    return pixel_size(layout);
}

}  // namespace vantor::layers
