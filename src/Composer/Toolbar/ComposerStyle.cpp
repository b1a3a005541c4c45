#include "ComposerStyle.h"

#include <gtkmm.h>

#include <set>

namespace vantor {

void add_composer_style(const char* css) {
    static std::set<const char*> added;
    auto display = Gdk::Display::get_default();
    if (!display || !added.insert(css).second) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vantor
