#pragma once
#include <pango/pango.h>

#include <optional>
#include <string>

#include "Layer.h"
#include "Platform/Foundation/CResource.h"

namespace vantor::layers {

enum class TextAlignment { natural, left, center, right, justified };
enum class TextTruncation { none, start, middle, end };

// Text drawn with Pango: plain text in one font and colour, or attributed text (Pango markup).
// Font sizes are in points of the layer tree, whatever the screen resolution.
class TextLayer : public Layer {
public:
    TextLayer();
    ~TextLayer() override;
    static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

    // The plain text, or none when the layer holds attributed text.
    const std::optional<std::string>& string() const { return string_; }
    void set_string(std::string text);
    const std::optional<std::string>& attributed_markup() const { return markup_; }
    // Markup that does not parse is shown as its plain text.
    void set_attributed_markup(std::string markup);
    bool has_text() const { return string_ || markup_; }

    // The font family ("" for the system font) and size.
    const std::string& font_name() const { return font_name_; }
    void set_font_name(std::string name);
    double font_size() const { return font_size_; }
    void set_font_size(double size);
    bool bold() const { return bold_; }
    void set_bold(bool bold);
    Color foreground_color() const { return foreground_; }
    void set_foreground_color(Color color);
    TextAlignment alignment_mode() const { return alignment_; }
    void set_alignment_mode(TextAlignment alignment);
    TextTruncation truncation_mode() const { return truncation_; }
    void set_truncation_mode(TextTruncation truncation);
    bool wrapped() const { return wrapped_; }
    void set_wrapped(bool wrapped);

    // The size the text needs on one line (or wrapped to the layer's width when wrapping).
    Size preferred_size() const;

    bool draws_content() const override { return has_text(); }
    void draw(cairo_t* cr) override;
    // The Pango layout of the text at the layer's width, for renderers that draw glyphs themselves.
    PangoLayout* layout_for_bounds() const { return layout(bounds().size.width); }
    // Where the layout's left edge goes: text that fits is laid out once, unconstrained, and aligned here.
    double alignment_offset() const;

    // The family the system font stands for.
    static const char* system_font_family();

private:
    void text_changed();
    PangoLayout* layout(double width) const;

    std::optional<std::string> string_;
    std::optional<std::string> markup_;
    std::string font_name_;
    double font_size_ = 13;
    bool bold_ = false;
    Color foreground_{0, 0, 0, 1};
    TextAlignment alignment_ = TextAlignment::natural;
    TextTruncation truncation_ = TextTruncation::none;
    bool wrapped_ = false;
    double natural_width() const;
    mutable CResource<PangoLayout, g_object_unref> layout_;
    mutable double layout_width_ = -2;  // the width the layout was made for (-1: unconstrained)
    mutable double natural_width_ = -1;  // of the unconstrained text; -1 until measured
};

// Measures text without a layer: the size of markup or plain text in a font.
Size measure_text(const std::string& text, bool is_markup, const std::string& font_name, double size, bool bold = false,
                  double wrap_width = -1);

}  // namespace vantor::layers
