#pragma once
#include <optional>

#include "LUMView.h"

namespace vantor {

// An appearance fixed for one view (the gallery shows both side by side); none follows the desktop.
class ForcedAppearance {
public:
    void force(std::optional<bool> dark) { forced_dark_ = dark; }
    bool forced() const { return forced_dark_.has_value(); }
    bool is_dark() const { return forced_dark_ ? *forced_dark_ : current_appearance_is_dark(); }

private:
    std::optional<bool> forced_dark_;
};

}  // namespace vantor
