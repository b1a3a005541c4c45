#include "ToolbarFilePanel.h"

namespace vantor {

void run_native_file_panel(Gtk::Window* parent, const ToolbarFilePanel& panel,
                           std::function<void(std::vector<std::filesystem::path>)> done) {
    auto action = panel.select_folder ? Gtk::FileChooser::Action::SELECT_FOLDER : Gtk::FileChooser::Action::OPEN;
    auto chooser = Gtk::FileChooserNative::create(panel.select_folder ? "Choose a Folder" : "Choose Files", action,
                                                  panel.select_folder ? "Choose" : "Open", "Cancel");
    if (parent) chooser->set_transient_for(*parent);
    chooser->set_modal(true);
    chooser->set_select_multiple(panel.multiple);
    if (panel.start_folder) chooser->set_current_folder(Gio::File::create_for_path(panel.start_folder->string()));
    if (!panel.suffixes.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name("Images");
        for (const auto& suffix : panel.suffixes) filter->add_suffix(suffix);
        chooser->add_filter(filter);
    }
    // The chooser keeps itself alive through its own handler until it answers.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([keep, done = std::move(done)](int response) {
        std::vector<std::filesystem::path> chosen;
        if (response == int(Gtk::ResponseType::ACCEPT)) {
            auto files = (*keep)->get_files();
            for (guint i = 0; i < files->get_n_items(); ++i) {
                auto file = std::dynamic_pointer_cast<Gio::File>(files->get_object(i));
                if (file && !file->get_path().empty()) chosen.emplace_back(file->get_path());
            }
        }
        auto held = *keep;
        keep->reset();
        Glib::signal_idle().connect_once([held] {});
        done(std::move(chosen));
    });
    chooser->show();
}

}  // namespace vantor
