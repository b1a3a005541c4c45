#pragma once
#include <giomm.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vantor {

// The label colour menu: one item per palette colour, in palette order. Choosing an item activates the given
// action with the pair (owner, colour text) as its "(ss)" target; the action map that holds the action is the
// target of the choice.
class CVTGmailPaletteMenu {
public:
    // folder_full_image: the "folder_full" picture; each item shows it painted in its colour. Without it the
    // items have no icon.
    static Glib::RefPtr<Gio::Menu> color_menu(const std::string& owner, const std::string& action,
                                              const std::optional<std::filesystem::path>& folder_full_image);
};

}  // namespace vantor
