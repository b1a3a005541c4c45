#pragma once
#include <optional>
#include <string>

#include "ViewKit/Layers/LUMView.h"
#include "Platform/Layers/TextLayer.h"

namespace vantor {

// Text with its font: Pango markup plus the font the plain parts use.
struct LUMAttributedString {
    std::string markup;
    std::string font_family;  // "" for the system font
    double font_size = 11;
    layers::Size size() const;
};

// The text layer of labels and buttons.
class LUMTextLayer : public layers::TextLayer {
public:
    // The attributed text as it stands, or the plain text in the layer's font.
    virtual LUMAttributedString attributed_text() const;
    // The size of the text; (0, 0) without text.
    virtual layers::Size text_size() const;
};

// A label: a text layer that fills the view and takes a colour for the appearance unless told otherwise.
class LUMLabelView : public LUMView {
public:
    LUMLabelView() : text_layer(std::make_shared<LUMTextLayer>()) {}

    bool custom_color = false;
    std::shared_ptr<LUMTextLayer> text_layer;

    void initialize() override {
        LUMView::initialize();
        setup_text_layer();
    }
    virtual void setup_text_layer();
    virtual void constrain_text_layer();
    virtual void update_text_color();
    std::optional<std::string> get_text() const { return text_layer->string(); }

    void refresh_scale_and_appearance() override;
    void update_dark_mode() override;
};

}  // namespace vantor
