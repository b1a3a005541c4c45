#pragma once
#include <filesystem>
#include <functional>
#include <gtkmm.h>
#include <memory>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "CVTInterfaceProtocols.h"
#include "MainWindow/Menus/CVTFolderMenus.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTActionManager;
class CVTBaseOperation;
class CVTFolder;

// Carries out the commands that only change what the main window shows (moving through the list and the
// thread, focusing the search, copying an address, diagnostics) on its three panes. The action manager hands
// them over on the main queue; a command whose pane is not there does nothing.
class CVTInterface {
public:
    static CVTInterface& shared();
    // Installs the dispatcher as the action manager's entry for interface commands.
    static void install(CVTActionManager& manager);

    std::shared_ptr<CVTMessageViewControllerProtocol> message_delegate;
    std::shared_ptr<CVTBodyViewControllerProtocol> body_delegate;
    std::shared_ptr<CVTSearchInterfaceControllerProtocol> search_interface_delegate;
    OperationQueue interface_queue{"interface_queue", 1};

    // Shows a file or folder in the desktop's file manager (its D-Bus interface); replaced in tests.
    std::function<void(const std::filesystem::path&)> reveal_in_file_manager;

    // Makes the operation that prints a thread, or a single message without one, as shown in the folder; the
    // reader installs it. Unset, printing is not available.
    std::function<std::shared_ptr<CVTBaseOperation>(const std::shared_ptr<CVTThread>&, const std::shared_ptr<CVTMessage>&,
                                                    const std::shared_ptr<CVTFolder>&)>
        make_print_operation;

    // Makes the operation that adds a person (mail, name) to the desktop's address book; the contacts install
    // it. Unset, adding to the address book is not available.
    std::function<std::shared_ptr<CVTBaseOperation>(const std::string& mail, const std::string& name)>
        make_add_to_address_book_operation;

    // The go-to, label and move menus the keys pop up over the message list.
    CVTFolderMenus folder_menus;

    ~CVTInterface();
    // Main thread only.
    void perform_action(const std::shared_ptr<CVTRunActionInfo>& info);
    // The folder menu shown over the list, or none.
    Gtk::Widget* folder_popup() const;

private:
    void select_previous_message();
    // Asks the avatar source again for the sender of the reader's message.
    void fetch_icon();
    void show_message_folder(const std::shared_ptr<CVTRunActionInfo>& info);
    void thread_info(const std::shared_ptr<CVTRunActionInfo>& info);
    void show_folder_menu(cvt_action_type type);
    void close_folder_menu();
    std::unique_ptr<Gtk::Widget> folder_popup_;
    sigc::connection parent_unrealize_;
    void print(const std::shared_ptr<CVTRunActionInfo>& info);
    // The window of the message list, which alerts of the list's commands attach to; none without a list.
    Gtk::Window* list_window() const;
    // After a person was added to the address book: the desktop's contacts program shows them, else an alert
    // says so.
    void show_added_contact(const std::string& mail, const std::string& name);
};

}  // namespace vantor
