#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/System/AppResources.h"

namespace vantor {

// A colour as the presentation gives it: a named system colour or hue, saturation, brightness and alpha.
struct CVTActionColor {
    std::string system_name;  // "lightGray", "white", "gray", "red", "yellow"; empty for an HSB colour
    double hue = 0, saturation = 1, brightness = 1, alpha = 1;

    static CVTActionColor system(std::string name) { return {std::move(name)}; }
    static CVTActionColor hue_of(double degrees) { return {{}, degrees / 360.0}; }
    bool operator==(const CVTActionColor&) const = default;
    // "#rrggbb" for the toolkit; system colours take the desktop's usual values.
    std::string hex() const;
};

// The platform's event modifier flags the key equivalents are given in.
namespace key_modifier {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace key_modifier

// A swipe picture: the resource image of its name, tinted with a colour when the table gives one (the image's
// shape in that colour).
struct CVTActionImage {
    std::string name;
    ResourceImage image;
    std::optional<CVTActionColor> tint;
};

// How one action type is presented: title, swipe picture and colours, whether it takes mail out of the
// list, and its key equivalents. Shared and never changed once built.
class CVTActionUIInfo {
public:
    CVTActionUIInfo();

    std::optional<CVTActionImage> image;
    cvt_action_type action_type = cvt_action_type::none;
    std::string name = "none";
    bool destructive = false;
    CVTActionColor swipe_color = CVTActionColor::system("lightGray");
    CVTActionColor swipe_text_color = CVTActionColor::system("white");
    std::string key_equivalent;
    std::uint64_t key_equivalent_modifier_mask = 0;
    std::string gmail1_key_equivalent;
    std::uint64_t gmail1_key_equivalent_modifier_mask = 0;
    std::string gmail2_key_equivalent;
    std::uint64_t gmail2_key_equivalent_modifier_mask = 0;
};

// The image of a given name from the resources, tinted when a colour is given; nothing when there is none.
std::optional<CVTActionImage> action_image(const std::string& name, std::optional<CVTActionColor> tint);

// The PNG bytes of an image whose every pixel takes the colour, keeping its alpha; the bytes unchanged when
// they cannot be read or the image is empty.
std::shared_ptr<GBytes> tinted_copy(const std::shared_ptr<GBytes>& png, const CVTActionColor& color);

}  // namespace vantor
