#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"
#include "Core/Lifecycle/CVTRepeater.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/Services.h"
#include "Core/Utilities/CVTMulticastDelegate.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Sync/Requests/CVTMultipleRefreshInfo.h"
#include "Sync/Requests/CVTRefreshInfo.h"

namespace vantor {

// Told when a refresh starts and ends (the message list shows its syncing banner, and what failed).
class XCycleProtocolEventProtocol {
public:
    virtual ~XCycleProtocolEventProtocol() = default;
    virtual void refresh_started(const CVTMultipleRefreshInfo& request) = 0;
    // Just before refresh_ended: how the request ended, with the error it failed with for good (after the
    // retries of its requests); none when it succeeded or was cancelled.
    virtual void refresh_finished(const CVTMultipleRefreshInfo&, const std::optional<CVTError>&) {}
    virtual void refresh_ended() = 0;
};

// What the cycle asks the subsystems above it; installed into the services when the application is composed.
struct CycleHooks {
    static constexpr std::string_view group_name = "cycle";

    // The account manager: the account with exactly this address, and its inbox.
    std::function<std::shared_ptr<CVTAccountShadow>(const std::string& mail)> account_with_mail;
    std::function<std::shared_ptr<CVTFolderShadow>(const CVTAccountShadow& account)> inbox_of;
    // The folder selected in the main window.
    std::function<std::shared_ptr<CVTFolderShadow>()> selected_folder;
    // The actions: the clean-up of threads left without folders and of old action records, each of its
    // queries fetching at most `limit` records.
    std::function<CVTBaseOperation::Ptr(int limit)> make_clean_messages_operation;

    std::vector<HookPresence> hook_presence() const {
        return {{"account_with_mail", bool(account_with_mail)},
                {"inbox_of", bool(inbox_of)},
                {"selected_folder", bool(selected_folder)},
                {"make_clean_messages_operation", bool(make_clean_messages_operation)}};
    }
};

// Keeps the mailboxes in step with Gmail: labels and inboxes at start, every inbox each 60 seconds while the
// network is reachable, and every refresh anyone asks for. Its queues run that work.
class CVTAppCycleManager {
public:
    using Completion = std::function<void(std::optional<CVTError>)>;

    static CVTAppCycleManager& shared();
    CVTAppCycleManager();

    std::atomic<bool> cycle_active{false};
    OperationQueue clean_messages_queue{"clean_messages_queue", 1};
    OperationQueue info_folder_queue{"info_folder_queue", 1};
    OperationQueue refresh_folder_queue{"refresh_folder_queue", 4};
    OperationQueue refresh_push_queue{"refresh_push_queue", 1};
    CVTMulticastDelegate<XCycleProtocolEventProtocol> cycle_multi_delegate;
    // Where the cycle finds its hooks; empty: the current services.
    std::shared_ptr<Services> services;
    CycleHooks& hooks() const { return (services ? *services : Services::current()).hooks<CycleHooks>(); }

    void start_cycle();
    void tick();
    void run_refresh(CVTMultipleRefreshInfo request, Completion completion = {});
    void refresh_folder(std::shared_ptr<CVTFolderShadow> folder, bool load_more,
                        std::shared_ptr<const CVTSearchInfo> search, Completion completion = {});
    void refresh_for_mail(const std::string& mail, Completion completion = {});
    void refresh_folder_info(std::shared_ptr<CVTFolderShadow> folder);
    void clean_on_resign_active(Completion completion);

    CVTRepeater& inbox_timer();
    // The cycle's interval (60 s; tests shorten it before the timer exists).
    std::chrono::duration<double> inbox_interval = std::chrono::seconds(60);
    // Makes the operation that performs one refresh request (synchronisation's multi-folder refresh).
    // A refresh finishes with its folders' results, which the cycle logs.
    using RefreshOperation = CVTOperation<CVTRefreshFolderInfoResults>;
    std::function<std::shared_ptr<RefreshOperation>(const CVTMultipleRefreshInfo&)> make_refresh_operation;
    // Whether the network is reachable; the reachability monitor unless a test replaces it.
    std::function<bool()> is_reachable;
    // Told after each refresh whether the Gmail host answered at all; the reachability monitor unless a test
    // replaces it.
    std::function<void(bool host_answered)> host_answered;

private:
    std::unique_ptr<CVTRepeater> inbox_timer_;
    // Expires with the manager: work it posted to the main queue finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
