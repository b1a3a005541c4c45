#pragma once
// The composer controller as the drafts use it, until the composer window exists: the live model of a real
// draft, the store's monitor of that draft, a serial work queue and the 5-second auto-save repeater. It has
// no view and no window, and it does no work of its own: asking for the window throws, its sheets are those
// a test hands it (none: the window is closed), and an error shown on it that the test does not collect or an
// auto-save tick without a handler fails the running test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Core/Lifecycle/CVTRepeater.h"
#include "Drafts/Alerts/CVTDraftAlert.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTLocalMessage.h"

namespace Gtk {
class Window;
}

namespace vantor::test {

class ComposerControllerStandIn {
public:
    // Opens the draft as the composer does: its model with a fresh folder, and a monitor of the record.
    ComposerControllerStandIn(const std::shared_ptr<os::ObjectStore>& store, const std::shared_ptr<CVTLocalMessage>& draft,
                              composer_appearance appearance = composer_appearance::light)
        : composer_message(CVTComposerProxyMessageUtility::create_composer_message(draft, appearance)),
          draft_monitor(store->monitor_object<CVTLocalMessage>(draft->object_id())) {}
    ~ComposerControllerStandIn() { composer_queue->wait_until_all_finished(); }
    ComposerControllerStandIn(const ComposerControllerStandIn&) = delete;
    ComposerControllerStandIn& operator=(const ComposerControllerStandIn&) = delete;

    std::shared_ptr<CVTComposerProxyMessage> composer_message;
    std::shared_ptr<os::ObjectMonitor<CVTLocalMessage>> draft_monitor;
    std::shared_ptr<OperationQueue> composer_queue = OperationQueue::make("composer", 1);
    std::unique_ptr<CVTRepeater> auto_save_timer;
    bool auto_saving = false;
    bool sending = false;
    // What an auto-save tick does; the composer's own auto-save comes with the composer.
    std::function<void()> auto_save;
    // The sheets of the window as a test gives them; none stands for a closed window.
    std::shared_ptr<CVTDraftAlertPresenter> sheets;
    // Errors shown on the controller, collected when the test expects them.
    bool collect_errors = false;
    std::vector<CVTError> shown_errors;

    std::shared_ptr<CVTDraftAlertPresenter> sheet_presenter() const { return sheets; }

    // Watches the draft monitor; the token is kept so the observer can be taken off again.
    void observe_draft(std::function<void(os::ObjectMonitorBase::Event)> observer) {
        observer_token_ = draft_monitor->add_observer(std::move(observer));
    }

    // Stops watching the draft and drops the monitor, on the main thread.
    void remove_draft_monitor() {
        main_queue::run_or_async([this] {
            if (draft_monitor && observer_token_) draft_monitor->remove_observer(observer_token_);
            observer_token_ = 0;
            draft_monitor.reset();
        });
    }

    // A new, not yet started auto-save repeater of 5 seconds whose ticks run on the main queue.
    std::unique_ptr<CVTRepeater> start_auto_save() {
        return std::make_unique<CVTRepeater>(std::chrono::seconds(5), CVTRepeater::HandlerQueue::main, [this] {
            if (auto_save) auto_save();
            else ADD_FAILURE() << "auto-save is not available without the composer window";
        });
    }

    Gtk::Window& window() { throw std::logic_error("the composer window is not available"); }

    void show_error(const CVTError& error) {
        if (collect_errors) return shown_errors.push_back(error);
        ADD_FAILURE() << "showing an error is not available without the composer window: " << error.what();
    }

private:
    int observer_token_ = 0;
};

}  // namespace vantor::test
