/*
 * Puts up a menu bar with titles only and swaps in the full model later. menus_ holds the real
 * model until then and doubles as the state: once fill() has dropped it, the bar counts as filled
 * and further calls do nothing. fill_before_use adds listeners that call fill() ahead of the
 * normal key and click handling, so they and any direct caller can come in either order.
 */
#include "ComposerMenuBar.h"

namespace vantor {

namespace {

// The top-level entries of a menu bar's model, each with its title and an empty menu.
Glib::RefPtr<Gio::Menu> titles_of(const Glib::RefPtr<Gio::MenuModel>& menus) {
    auto titles = Gio::Menu::create();
    for (int i = 0; i < menus->get_n_items(); ++i) {
        // An entry without a string label still gets an empty title, so the titles keep the number
        // and order of the real entries.
        auto label = menus->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        auto title = label ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get() : Glib::ustring();
        titles->append_submenu(title, Gio::Menu::create());
    }
    return titles;
}

}  // namespace

// menus must not be null, since titles_of reads it. bar_ is declared before menus_ and so is
// initialised first; the other way round, titles_of would get a model already moved away.
ComposerMenuBar::ComposerMenuBar(Glib::RefPtr<Gio::MenuModel> menus)
    : bar_(Gtk::make_managed<Gtk::PopoverMenuBar>(titles_of(menus))), menus_(std::move(menus)) {
    bar_->set_name("composer_menu_bar");
}

void ComposerMenuBar::fill() {
    if (!menus_) return;
    bar_->set_menu_model(menus_);
    menus_.reset();
}

void ComposerMenuBar::fill_before_use(Gtk::Window& window) {
    // The window can outlive this object while its controllers still hold this; the weak pointer
    // expires with alive_ and stops them from touching it.
    std::weak_ptr<bool> alive = alive_;
    // Before the window's own handling: F10 and the menus' mnemonics then open filled menus.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this, alive](guint keyval, guint, Gdk::ModifierType state) {
            // The Alt mask also catches a letter pressed while Alt is down, when the press of Alt
            // itself went elsewhere.
            bool to_bar = keyval == GDK_KEY_F10 || keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R ||
                          (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK;
            if (to_bar && alive.lock()) fill();
            // False leaves the key unhandled, so it travels on and opens the menu just filled.
            return false;
        },
        false);
    window.add_controller(keys);
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    press->signal_pressed().connect([this, alive](int, double, double) {
        if (alive.lock()) fill();
    });
    bar_->add_controller(press);
}

}  // namespace vantor
