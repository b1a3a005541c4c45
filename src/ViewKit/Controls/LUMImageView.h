#pragma once
#include "ViewKit/Layers/LUMView.h"

namespace vantor {

// Shows an image as its contents; owners set the contents.
class LUMImageView : public LUMView {};

// Shows one image in the light appearance and another (or the same) in the dark one.
class LUMDarkModeImageView : public LUMView {
public:
    std::shared_ptr<layers::Image> image;
    std::shared_ptr<layers::Image> darkmode_image;

    void dark_mode_changed() override { set_contents(dark_mode && darkmode_image ? darkmode_image : image); }
};

}  // namespace vantor
