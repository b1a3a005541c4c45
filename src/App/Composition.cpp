#include "Composition.h"

#include "Core/ui/CVTErrorUtility.h"
#include "Accounts/Services/AccountsInstall.h"
#include "Actions/ActionsInstall.h"
#include "Composer/ComposerInstall.h"
#include "Content/Idle/ContentInstall.h"
#include "Drafts/DraftsInstall.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Interface/CVTInterface.h"
#include "Platform/AppKit/WorkspaceReveal.h"
#include "Platform/Foundation/MainQueueHooks.h"
#include "Platform/Foundation/Services.h"
#include "Preferences/CVTPreferenceToolBar.h"
#include "Preferences/PreferencesHooks.h"
#include "People/CVTIconCellUtility.h"
#include "People/CVTIconManager.h"
#include "People/CVTInboxVantorImageManager.h"
#include "People/Contacts/CVTContactImportOperation.h"
#include "People/Contacts/CVTContactManager.h"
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
            },
            [] {
                auto picture = CVTInboxVantorImageManager::shared().current_image();
                return reader::EmptyFolderPicture{picture.path, picture.credit};
            });
        // The page's avatars come from the people subsystem, in files the reader copies beside its pages.
        // A sender without a picture shows the manager's initials picture.
        reader->set_load_sender_icon([](const std::shared_ptr<CVTMessage>& message, bool fetch, auto done) {
            CVTIconCellUtility::load_sender_picture(message, fetch, std::move(done));
        });
        CVTInterface::shared().body_delegate = std::make_shared<ReaderBody>(reader);
        return std::shared_ptr<Gtk::Widget>(reader, &reader->view());
    };
    CVTInterface::shared().make_print_operation = reader::make_print_operation;
}

// The message list asks the people subsystem for avatars (neighbours that do not see each other).
void install_avatars(Services& services) {
    services.hooks<CVTMainWindowHooks>().load_message_icon = CVTIconCellUtility::load_message_icon;
    services.hooks<CVTMainWindowHooks>().account_initials = CVTIconCellUtility::initials_png;
}

// The preferences window goes into the main window's auxiliary windows, and Reset Icons asks the avatar
// manager (neighbours that do not see each other).
void install_preferences(Services& services) {
    services.hooks<CVTMainWindowHooks>().make_preference_content = make_preference_content;
    services.hooks<PreferencesHooks>().reset_icons = [](std::function<void(std::optional<CVTError>)> done) {
        CVTIconManager::shared().reset_icons(std::move(done));
    };
}

// The contacts window's Sync runs the people subsystem's delete-and-import (neighbours that do not see each other).
void install_contacts(Services& services) {
    CVTInterface::shared().make_add_to_address_book_operation = [](const std::string& mail, const std::string& name) {
        auto add = make_op<CVTContactAppleAddOperation>();
        add->contact_mail = mail;
        add->contact_name = name;
        return std::static_pointer_cast<CVTBaseOperation>(add);
    };
    services.hooks<CVTMainWindowHooks>().sync_contacts = [](auto done) {
        CVTContactManager::shared().sync_contacts(std::move(done));
    };
}

// A block of the main queue that threw is told to the user as an alert; the program goes on.
void install_main_queue_failures(Services& services) {
    services.hooks<MainQueueHooks>().show_failure = [](const CVTError& failure) { CVTErrorUtility::show_error(failure); };
}

}  // namespace

std::vector<SubsystemInstall> subsystem_installs() {
    return {{"accounts", accounts::install}, {"content", content::install},   {"sync", sync::install},
            {"actions", actions::install},   {"drafts", drafts::install},     {"composer", composer::install},
            {"people", people::install},     {"viewkit", viewkit::install},   {"reader", install_reader},
            {"avatars", install_avatars},    {"preferences", install_preferences}, {"contacts", install_contacts},
            {"main_queue", install_main_queue_failures}};
}

}  // namespace vantor
