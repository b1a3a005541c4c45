#include "ComposerMenuBar.h"

namespace vantor {

namespace {

// The top-level entries of a menu bar's model, each with its title and an empty menu.
Glib::RefPtr<Gio::Menu> titles_of(const Glib::RefPtr<Gio::MenuModel>& menus) {
    auto titles = Gio::Menu::create();
    for (int i = 0; i < menus->get_n_items(); ++i) {
        auto label = menus->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        auto title = label ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get() : Glib::ustring();
        titles->append_submenu(title, Gio::Menu::create());
    }
    return titles;
}

}  // namespace

ComposerMenuBar::ComposerMenuBar(Glib::RefPtr<Gio::MenuModel> menus)
    : bar_(Gtk::make_managed<Gtk::PopoverMenuBar>(titles_of(menus))), menus_(std::move(menus)) {
    bar_->set_name("composer_menu_bar");
}

void ComposerMenuBar::fill() {
    if (!menus_) return;
    bar_->set_menu_model(menus_);
    menus_.reset();
}

}  // namespace vantor
