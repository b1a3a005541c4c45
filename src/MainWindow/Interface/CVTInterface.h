#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "CVTInterfaceProtocols.h"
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

    // Main thread only.
    void perform_action(const std::shared_ptr<CVTRunActionInfo>& info);

private:
    void select_previous_message();
    void show_message_folder(const std::shared_ptr<CVTRunActionInfo>& info);
    void thread_info(const std::shared_ptr<CVTRunActionInfo>& info);
    void print(const std::shared_ptr<CVTRunActionInfo>& info);
};

}  // namespace vantor
