/*
 * Builds the thread command menu and brings a shown menu up to date with a new one.
 * thread_action_menu has CVTActionUtility make the plain menu, then copies it section by section
 * so that two of its entries can be given folder submenus. The rest is independent of threads:
 * same_menu and same_menu_item call each other to compare menus to their full depth, and
 * update_menu_in_place uses that comparison to decide which top-level items to replace.
 */
#include "CVTThreadActionMenu.h"

#include <map>

#include "Actions/Vocabulary/CVTActionType.h"

namespace vantor {

Glib::RefPtr<Gio::Menu> thread_action_menu(const UIInfos& infos, const std::vector<std::shared_ptr<CVTThread>>& threads,
                                           const std::function<std::string(const CVTActionUIInfo&)>& action_for,
                                           CVTFolderMenus& folder_menus, const std::string& key) {
    std::vector<CVTActionMenuItem> items;
    for (const auto& info : infos) items.push_back(CVTActionMenuItem{info, threads});
    auto built = CVTActionUtility::gmenu(items, action_for);
    // Glib::wrap takes over one reference, so one is added for it and built keeps its own.
    auto model = Glib::wrap(G_MENU_MODEL(g_object_ref(built.get())));
    auto menu = Gio::Menu::create();
    for (int i = 0; i < model->get_n_items(); ++i) {
        auto section = model->get_item_link(i, Gio::MenuModel::Link::SECTION);
        // Only sections are carried over; a top-level item without a section link is left out of
        // the result.
        if (!section) continue;
        auto copy = Gio::Menu::create();
        for (int j = 0; j < section->get_n_items(); ++j) {
            // The items of the built model are read through a copy, which can be changed before it
            // goes into the new section.
            auto item = Glib::wrap(g_menu_item_new_from_model(section->gobj(), j));
            auto target = section->get_item_attribute(j, Gio::MenuModel::Attribute::TARGET, Glib::VARIANT_TYPE_STRING);
            std::string raw = target ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get()) : "";
            auto type = action_type_from_raw(raw);
            // Label... and Move To... open the folders of the threads instead of running by themselves.
            if (type == cvt_action_type::modify_label || type == cvt_action_type::move_to) {
                bool label = type == cvt_action_type::modify_label;
                CVTMenuFolderInfo folder_info{label ? folder_menu_type::only_labels : folder_menu_type::full, threads, *type};
                // The action and target are cleared first, so the entry only opens its submenu and
                // no longer names a command. Its other attributes, such as the label, stay.
                g_menu_item_set_action_and_target_value(item->gobj(), nullptr, nullptr);
                // The suffix keeps the two submenus' actions apart: key "context" gives
                // "context-label" and "context-move".
                item->set_submenu(folder_menus.make_menu(folder_info, key + (label ? "-label" : "-move")));
            }
            copy->append_item(item);
        }
        menu->append_section(copy);
    }
    return menu;
}

namespace {

// An item's attributes or links by name.
template <typename Value, typename Iterator, typename Next>
std::map<std::string, Value> by_name(Iterator* iter, Next next) {
    // Consumes the iterator, releasing it at the end. The names are copied into strings, but each
    // value comes with a reference of its own that the caller must release.
    std::map<std::string, Value> out;
    if (!iter) return out;
    const char* name = nullptr;
    Value value = nullptr;
    while (next(iter, &name, &value)) out.emplace(name, value);
    g_object_unref(iter);
    return out;
}

}  // namespace

bool same_menu_item(GMenuModel* a, int a_index, GMenuModel* b, int b_index) {
    auto a_attributes = by_name<GVariant*>(g_menu_model_iterate_item_attributes(a, a_index), g_menu_attribute_iter_get_next);
    auto b_attributes = by_name<GVariant*>(g_menu_model_iterate_item_attributes(b, b_index), g_menu_attribute_iter_get_next);
    // With equal counts, finding every name of a in b is enough to prove both sets equal, whatever
    // order they were iterated in. A mismatch does not leave the loop by return, since the values
    // still have to be released below.
    bool same = a_attributes.size() == b_attributes.size();
    for (auto& [name, value] : a_attributes) {
        auto other = b_attributes.find(name);
        same = same && other != b_attributes.end() && g_variant_equal(value, other->second);
    }
    for (auto* map : {&a_attributes, &b_attributes})
        for (auto& [name, value] : *map) g_variant_unref(value);
    if (!same) return false;
    // Links are followed only once the attributes agree, which spares walking whole submenus for
    // items that already differ.
    auto a_links = by_name<GMenuModel*>(g_menu_model_iterate_item_links(a, a_index), g_menu_link_iter_get_next);
    auto b_links = by_name<GMenuModel*>(g_menu_model_iterate_item_links(b, b_index), g_menu_link_iter_get_next);
    same = a_links.size() == b_links.size();
    for (auto& [name, model] : a_links) {
        auto other = b_links.find(name);
        // Goes down into sections and submenus, so a change deep inside makes the outer item
        // differ as well.
        same = same && other != b_links.end() && same_menu(model, other->second);
    }
    for (auto* map : {&a_links, &b_links})
        for (auto& [name, model] : *map) g_object_unref(model);
    return same;
}

bool same_menu(GMenuModel* a, GMenuModel* b) {
    // The same model, or two nulls, is equal without looking inside; after this a single null
    // means different.
    if (a == b) return true;
    if (!a || !b) return false;
    int count = g_menu_model_get_n_items(a);
    if (count != g_menu_model_get_n_items(b)) return false;
    for (int i = 0; i < count; ++i) {
        if (!same_menu_item(a, i, b, i)) return false;
    }
    return true;
}

void update_menu_in_place(Gio::Menu& shown, const Glib::RefPtr<Gio::MenuModel>& wanted) {
    auto* from = G_MENU_MODEL(wanted->gobj());
    int count = g_menu_model_get_n_items(from);
    for (int i = 0; i < count; ++i) {
        // An equal item is left untouched. Otherwise the item at i is replaced, or added if shown
        // has ended. Shown A, B, C and wanted A, C: B is replaced by C, giving A, C, C, and the
        // loop at the end removes the last one.
        if (i < shown.get_n_items() && same_menu_item(G_MENU_MODEL(shown.gobj()), i, from, i)) continue;
        if (i < shown.get_n_items()) shown.remove(i);
        shown.insert_item(i, Glib::wrap(g_menu_item_new_from_model(from, i)));
    }
    while (shown.get_n_items() > count) shown.remove(shown.get_n_items() - 1);
}

}  // namespace vantor
