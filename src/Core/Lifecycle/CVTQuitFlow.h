#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CVTRepeater.h"

namespace vantor {

// A question asked before quitting: an application-modal warning with buttons in this order.
struct QuitQuestion {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

// What the quit flow reads and does; the launch wires the action manager, the composers and the windows.
class QuitEnvironment {
public:
    virtual ~QuitEnvironment() = default;
    virtual bool is_sending() const = 0;            // a draft is being sent
    virtual bool has_pending_actions() const = 0;   // actions are running
    virtual int visible_composer_count() const = 0;
    // Closes every visible composer, saving without asking; false when one stays open (then nothing quits).
    virtual bool force_close_composers() = 0;
    virtual void hide_all_windows() = 0;
    virtual void stop_action_retries() = 0;         // mark the action manager terminating, pause its retries
    virtual void request_termination() = 0;         // ask the application to quit (comes back to should_terminate)
    virtual int ask(const QuitQuestion& question) = 0;  // the index of the chosen button
};

// Decides whether the application may quit, and runs the "Complete and Quit" wait.
class CVTQuitFlow {
public:
    explicit CVTQuitFlow(std::shared_ptr<QuitEnvironment> environment);

    // True: quit now. False: stay (the user cancelled or the wait runs).
    bool should_terminate();
    void complete_and_quit();
    bool can_terminate() const;
    bool waiting() const;

    static QuitQuestion editing_draft_question();
    static QuitQuestion sending_question();
    static QuitQuestion pending_question();

private:
    enum class Answer { go_on, stop };
    Answer ask_editing_draft();
    Answer ask_sending();
    Answer ask_pending();
    Answer ask_with_complete(const QuitQuestion& question);

    std::shared_ptr<QuitEnvironment> environment_;
    std::unique_ptr<CVTRepeater> app_close_timer_;
};

}  // namespace vantor
