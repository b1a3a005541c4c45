/*
 * Decides whether a quit request goes ahead by asking about open composers, then sending, then
 * pending actions. Choosing to complete first starts a wait: complete_and_quit sets the shared
 * terminating flag and polls once a second until can_terminate holds, then requests termination.
 * That request comes back through should_terminate, which sees the flag and asks nothing more.
 */
#include "CVTQuitFlow.h"

#include "CVTAppLifeCycle.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTQuitFlow::CVTQuitFlow(std::shared_ptr<QuitEnvironment> environment) : environment_(std::move(environment)) {}

QuitQuestion CVTQuitFlow::editing_draft_question() {
    return {_("Editing Draft"), _("Are you sure you want to quit?\u00A0Email still being composed"), {_("Cancel"), _("Quit")}};
}

QuitQuestion CVTQuitFlow::sending_question() {
    return {_("Sending Messages"), format_text("%s is currently sending a message", app_display_name()),
            {_("Wait"), _("Complete and Quit"), _("Quit")}};
}

QuitQuestion CVTQuitFlow::pending_question() {
    return {_("Pending Operations"), format_text("%s has pending operations", app_display_name()),
            {_("Wait"), _("Complete and Quit"), _("Quit")}};
}

bool CVTQuitFlow::should_terminate() {
    if (CVTAppLifeCycle::shared().terminating) {
        // Once the wait has begun, a further request (the dock, a second Quit) only ends the process when
        // nothing is sending, acting or composing any more; otherwise the wait goes on.
        return can_terminate();
    }
    // The first stop ends the sequence, so a user who cancels over a draft is not asked about
    // sending or pending work.
    if (ask_editing_draft() == Answer::stop) return false;
    if (ask_sending() == Answer::stop) return false;
    return ask_pending() == Answer::go_on;
}

CVTQuitFlow::Answer CVTQuitFlow::ask_editing_draft() {
    if (environment_->visible_composer_count() == 0) return Answer::go_on;
    if (environment_->ask(editing_draft_question()) == 0) return Answer::stop;  // Cancel
    if (!environment_->force_close_composers()) {
        // Quitting now would lose what is typed in the composers that stayed open.
        log_error("quit stopped: the composers could not be closed");
        return Answer::stop;
    }
    // The user chose Quit, yet this request is still refused: the timer asks again once nothing is
    // sending, pending or open.
    complete_and_quit();
    return Answer::stop;  // the wait ends the process
}

CVTQuitFlow::Answer CVTQuitFlow::ask_with_complete(const QuitQuestion& question) {
    // The index follows the button order of sending_question and pending_question: 0 Wait, 1
    // Complete and Quit, 2 Quit. Reordering the buttons there changes what these cases do.
    switch (environment_->ask(question)) {
        case 1:  // Complete and Quit
            complete_and_quit();
            return Answer::stop;
        case 2:  // Quit
            // Going on leads to the next question, not straight to the exit: Quit while sending
            // can still be followed by the pending question.
            return Answer::go_on;
        default:  // Wait
            return Answer::stop;
    }
}

CVTQuitFlow::Answer CVTQuitFlow::ask_sending() {
    if (!environment_->is_sending()) return Answer::go_on;
    return ask_with_complete(sending_question());
}

CVTQuitFlow::Answer CVTQuitFlow::ask_pending() {
    if (!environment_->has_pending_actions()) return Answer::go_on;
    return ask_with_complete(pending_question());
}

void CVTQuitFlow::complete_and_quit() {
    auto& life_cycle = CVTAppLifeCycle::shared();
    // The exchange lets only the first caller through, so a repeated call neither hides the
    // windows again nor builds another timer.
    if (life_cycle.terminating.exchange(true)) return;
    log_info("complete_and_quit");
    environment_->hide_all_windows();
    environment_->stop_action_retries();
    if (!app_close_timer_) {
        std::weak_ptr<QuitEnvironment> weak = environment_;
        // The handler captures this directly because the flow owns the timer, and the repeater's
        // destructor pauses it.
        app_close_timer_ = std::make_unique<CVTRepeater>(std::chrono::seconds(1), CVTRepeater::HandlerQueue::main,
                                                         [this, weak] {
                                                             auto environment = weak.lock();
                                                             if (environment && can_terminate()) {
                                                                 environment->request_termination();
                                                             }
                                                         });
    }
    app_close_timer_->start();
}

bool CVTQuitFlow::can_terminate() const {
    return !environment_->is_sending() && !environment_->has_pending_actions() &&
           environment_->visible_composer_count() == 0;
}

bool CVTQuitFlow::waiting() const { return app_close_timer_ && app_close_timer_->is_running(); }

}  // namespace vantor
