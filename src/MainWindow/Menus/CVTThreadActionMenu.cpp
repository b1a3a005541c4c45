#include "CVTThreadActionMenu.h"

#include "Actions/Vocabulary/CVTActionType.h"

namespace vantor {

Glib::RefPtr<Gio::Menu> thread_action_menu(const UIInfos& infos, const std::vector<std::shared_ptr<CVTThread>>& threads,
                                           const std::function<std::string(const CVTActionUIInfo&)>& action_for,
                                           CVTFolderMenus& folder_menus, const std::string& key) {
    std::vector<CVTActionMenuItem> items;
    for (const auto& info : infos) items.push_back(CVTActionMenuItem{info, threads});
    auto built = CVTActionUtility::gmenu(items, action_for);
    auto model = Glib::wrap(G_MENU_MODEL(g_object_ref(built.get())));
    auto menu = Gio::Menu::create();
    for (int i = 0; i < model->get_n_items(); ++i) {
        auto section = model->get_item_link(i, Gio::MenuModel::Link::SECTION);
        if (!section) continue;
        auto copy = Gio::Menu::create();
        for (int j = 0; j < section->get_n_items(); ++j) {
            auto item = Glib::wrap(g_menu_item_new_from_model(section->gobj(), j));
            auto target = section->get_item_attribute(j, Gio::MenuModel::Attribute::TARGET, Glib::VARIANT_TYPE_STRING);
            std::string raw = target ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get()) : "";
            auto type = action_type_from_raw(raw);
            // Label... and Move To... open the folders of the threads instead of running by themselves.
            if (type == cvt_action_type::modify_label || type == cvt_action_type::move_to) {
                bool label = type == cvt_action_type::modify_label;
                CVTMenuFolderInfo folder_info{label ? folder_menu_type::only_labels : folder_menu_type::full, threads, *type};
                g_menu_item_set_action_and_target_value(item->gobj(), nullptr, nullptr);
                item->set_submenu(folder_menus.make_menu(folder_info, key + (label ? "-label" : "-move")));
            }
            copy->append_item(item);
        }
        menu->append_section(copy);
    }
    return menu;
}

}  // namespace vantor
