/*
 * Shows the desktop's file chooser as the panel's options ask and hands the chosen paths to done.
 * The call returns as soon as the chooser is shown; done runs later, from the response handler. An
 * answer other than ACCEPT gives done an empty list. Nobody outside holds the chooser in the
 * meantime: its own handler keeps it alive and lets go once the answer is in.
 */
#include "ToolbarFilePanel.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

void run_native_file_panel(Gtk::Window* parent, const ToolbarFilePanel& panel,
                           std::function<void(std::vector<std::filesystem::path>)> done) {
    auto action = panel.select_folder ? Gtk::FileChooser::Action::SELECT_FOLDER : Gtk::FileChooser::Action::OPEN;
    auto chooser = Gtk::FileChooserNative::create(panel.select_folder ? _("Choose a Folder") : _("Choose Files"), action,
                                                  panel.select_folder ? _("Choose") : _("Open"), _("Cancel"));
    // The parent may be null; the chooser then stands alone instead of over a window.
    if (parent) chooser->set_transient_for(*parent);
    chooser->set_modal(true);
    chooser->set_select_multiple(panel.multiple);
    if (panel.start_folder) chooser->set_current_folder(Gio::File::create_for_path(panel.start_folder->string()));
    // Without suffixes no filter is added, so the chooser offers every file.
    if (!panel.suffixes.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name(_("Images"));
        for (const auto& suffix : panel.suffixes) filter->add_suffix(suffix);
        chooser->add_filter(filter);
    }
    // The chooser keeps itself alive through its own handler until it answers.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([keep, done = std::move(done)](int response) {
        std::vector<std::filesystem::path> chosen;
        if (response == int(Gtk::ResponseType::ACCEPT)) {
            // The list's items are plain GFiles, which gtkmm cannot wrap as objects: read them through GIO.
            auto files = (*keep)->get_files();
            auto* list = G_LIST_MODEL(files->gobj());
            for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
                // The list hands over a reference with each item, so g_autoptr must drop it at the
                // end of each round.
                g_autoptr(GFile) file = G_FILE(g_list_model_get_item(list, i));
                g_autofree char* path = file ? g_file_get_path(file) : nullptr;
                // A file without a local path, such as one on some remote mounts, gives null and
                // is skipped, so even an accepted panel can yield fewer paths than were picked, or
                // none.
                if (path) chosen.emplace_back(path);
            }
        }
        // The chooser owns this handler and the handler owns the chooser through keep, a cycle
        // that resetting keep breaks. The chooser is still emitting its response here, so held
        // carries one more reference into an idle callback, and the last release can come only
        // after the emission has unwound.
        auto held = *keep;
        keep->reset();
        Glib::signal_idle().connect_once([held] {});
        done(std::move(chosen));
    });
    chooser->show();
}

}  // namespace vantor
