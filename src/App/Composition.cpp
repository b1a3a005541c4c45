#include "Composition.h"

#include "Accounts/Services/AccountsInstall.h"
#include "Actions/ActionsInstall.h"
#include "Composer/ComposerInstall.h"
#include "Content/Idle/ContentInstall.h"
#include "Drafts/DraftsInstall.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Interface/CVTInterface.h"
#include "MainWindow/Interface/WorkspaceReveal.h"
#include "Platform/Foundation/Services.h"
#include "People/CVTIconCellUtility.h"
#include "People/PeopleInstall.h"
#include "ReaderBody.h"
#include "Reader/ui/ReaderInstall.h"
#include "Sync/Cycle/SyncInstall.h"
#include "ViewKit/Preview/ViewKitInstall.h"

namespace vantor {

namespace {

// The reader's pane goes into the main window, and the reader becomes the interface commands' body delegate
// (neighbours that do not see each other).
void install_reader(Services& services) {
    services.hooks<CVTMainWindowHooks>().make_reader_pane = []() -> std::shared_ptr<Gtk::Widget> {
        auto reader = reader::make_reader_controller(
            [](const std::filesystem::path& file) {
                auto& reveal = CVTInterface::shared().reveal_in_file_manager;
                (reveal ? reveal : reveal_in_desktop_file_manager)(file);
            },
            [] {
                auto& list = CVTInterface::shared().message_delegate;
                return list && list->shows_empty_folder();
            });
        CVTInterface::shared().body_delegate = std::make_shared<ReaderBody>(reader);
        return std::shared_ptr<Gtk::Widget>(reader, &reader->view());
    };
    CVTInterface::shared().make_print_operation = reader::make_print_operation;
}

// The message list asks the people subsystem for avatars (neighbours that do not see each other).
void install_avatars(Services& services) {
    services.hooks<CVTMainWindowHooks>().load_message_icon = CVTIconCellUtility::load_message_icon;
}

}  // namespace

std::vector<SubsystemInstall> subsystem_installs() {
    return {{"accounts", accounts::install}, {"content", content::install},   {"sync", sync::install},
            {"actions", actions::install},   {"drafts", drafts::install},     {"composer", composer::install},
            {"people", people::install},     {"viewkit", viewkit::install},   {"reader", install_reader},
            {"avatars", install_avatars}};
}

}  // namespace vantor
