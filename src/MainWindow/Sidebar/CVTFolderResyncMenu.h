#pragma once
#include <gtkmm.h>

#include <memory>

namespace vantor {

class CVTFolder;

// The sidebar's folder menu: "Resync Folder", which resynchronises the folder it was made for through the
// refresh cycle. Its item calls "sidebar.resync-folder", which install() puts on the sidebar's widget. Main
// thread only.
class CVTFolderResyncMenu {
public:
    CVTFolderResyncMenu();
    ~CVTFolderResyncMenu();
    CVTFolderResyncMenu(const CVTFolderResyncMenu&) = delete;
    CVTFolderResyncMenu& operator=(const CVTFolderResyncMenu&) = delete;

    Glib::RefPtr<Gio::SimpleActionGroup> actions = Gio::SimpleActionGroup::create();

    void install(Gtk::Widget& widget);
    // The menu for a folder: no items for a folder of the unified account, which Gmail does not hold.
    Glib::RefPtr<Gio::MenuModel> menu_for_folder(const std::shared_ptr<CVTFolder>& folder);
    // Runs a resync of the folder; a failure is logged, success shows through the store.
    static void resync_folder(const std::shared_ptr<CVTFolder>& folder);

private:
    std::shared_ptr<CVTFolder> folder_;
};

}  // namespace vantor
