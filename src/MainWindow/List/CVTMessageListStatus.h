#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "CVTMessageListBanners.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Sync/Cycle/CVTAppCycleManager.h"

namespace vantor {

class CVTFolder;
class LUMView;

// Decides which status views of the message list show: the syncing banner while a refresh of the shown folder
// (or its kind) runs, the no-connection banner after two seconds without network, the send in progress, the
// Trash and Spam bar, and what a refresh that failed for good could not do, until it is tried again or a
// refresh of the same folders succeeds. Main thread; make it with create().
class CVTMessageListStatus : public XCycleProtocolEventProtocol,
                             public CVTReachabilityProtocol,
                             public LUMEmptyViewControllerProtocol,
                             public std::enable_shared_from_this<CVTMessageListStatus> {
public:
    static constexpr double empty_view_h = 30, refresh_failed_view_h = 44, sync_view_h = 60, sending_view_h = 30,
                            no_connection_view_h = 60;
    // Runs work after a delay on the main queue; replaced in tests by a clock of their own.
    using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    struct Setup {
        LUMView* host = nullptr;                                  // the list's host view the banners slide over
        std::function<std::shared_ptr<CVTFolder>()> shown_folder;  // the list's last_folder
        std::function<bool()> host_reachable;                     // the reachability monitor's answer now
        Delay delay;                                              // default: the main queue's timer
        // Runs a failed refresh again; default: the refresh cycle.
        std::function<void(const CVTMultipleRefreshInfo&)> retry;
        // Told how much of the list's top the bars shown there take, so that the rows start below them.
        std::function<void(double)> top_bars_height;
        // Signs the account of the address in again and tells whether it worked; default: the account manager.
        std::function<void(const std::string& mail, std::function<void(bool signed_in)>)> sign_in_again;
    };
    static std::shared_ptr<CVTMessageListStatus> create(Setup setup);
    ~CVTMessageListStatus() override;

    std::shared_ptr<LUMSyncingViewController> sync_view_controller = std::make_shared<LUMSyncingViewController>();
    std::shared_ptr<LUMNoConnectionViewController> no_connection_view_controller =
        std::make_shared<LUMNoConnectionViewController>();
    std::shared_ptr<LUMEmptyViewController> empty_view_controller = std::make_shared<LUMEmptyViewController>();
    std::shared_ptr<LUMSendingViewController> sending_view_controller = std::make_shared<LUMSendingViewController>();
    std::shared_ptr<LUMRefreshFailedViewController> refresh_failed_view_controller =
        std::make_shared<LUMRefreshFailedViewController>();
    // How long a refresh of the shown folder may go without the list changing before the user is told that
    // Gmail is not answering (a server that stalls refuses nothing, and the requests wait long before failing).
    std::chrono::milliseconds stall_wait{15000};
    std::optional<CVTMultipleRefreshInfo> refresh_info;
    // The refresh the failure bar offers to run again.
    std::optional<CVTMultipleRefreshInfo> failed_refresh;

    void refresh_started(const CVTMultipleRefreshInfo& request) override;
    void refresh_finished(const CVTMultipleRefreshInfo& request, const std::optional<CVTError>& error) override;
    void refresh_ended() override;
    void move_refresh_failed_banner(bool show);
    // The failure bar's "Try Again", or its "Sign In" when Google no longer accepted the account's sign-in.
    void retry_failed_refresh();
    // Asks the user to sign the account in again (once while a question is open); signing in runs the failed
    // refresh again.
    void ask_to_sign_in(const std::string& mail);
    // The account that must sign in again before the failed refresh can run; empty when none.
    std::string sign_in_mail;
    // The syncing banner's decision for the shown folder; also after every full reload.
    void apply_refresh_info();
    void schedule_sync_banner(bool show, bool loading_more);
    void move_sync_banner(bool show, bool loading_more);
    // The list changed: a running refresh is getting answers.
    void refresh_progressed();
    void reachability_changed(bool reachable) override;
    void move_no_connection_banner(bool show);
    // At every full reload: the bar shows over Trash and Spam.
    void update_empty_bar();
    // Any thread.
    void show_sending_banner(bool show, std::shared_ptr<CVTActionShadow> shadow);

    // Empties Trash and Spam for the bar's button.
    std::shared_ptr<CVTFolderCleaner> folder_cleaner() override;

    // Whether a view is in place (for the list and its tests): "sync", "no_connection", "sending", "empty",
    // "refresh_failed".
    bool is_shown(const std::string& which) const;

private:
    explicit CVTMessageListStatus(Setup setup);
    void install();
    bool wants_sync_banner() const;
    // Places the failure bar under the Trash and Spam bar and tells the list what both take.
    void place_top_bars();
    // Watches the running refresh for answers from now on.
    void watch_for_stall();
    // The bottom banner saying that Gmail is not answering, or back to its offline text.
    void show_not_answering(bool show);
    // Slides a bottom banner ("no_connection", "sync") in or out.
    void move_banner_to(const std::string& which, bool show);

    Setup setup_;
    std::map<std::string, bool> shown_;
    // Counts refresh starts and list changes: a stall check finding another count has nothing to say.
    std::uint64_t stall_watch_ = 0;
    bool not_answering_ = false;
    bool asking_sign_in_ = false;
    void sign_in_and_retry(const std::string& mail);
    std::vector<int> send_tokens_;
    std::shared_ptr<CVTFolderCleaner> folder_cleaner_;
};

}  // namespace vantor
