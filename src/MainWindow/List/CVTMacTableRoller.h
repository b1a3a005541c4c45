#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTMessage;
class LUMTableView;

// A row the roller may ask an avatar for: its message, and whether its avatar is final.
class CVTMacTableCellRollerProtocol {
public:
    virtual ~CVTMacTableCellRollerProtocol() = default;
    virtual std::shared_ptr<CVTMessage> roller_message() const = 0;
    virtual bool icon_fetched() const = 0;
    // The avatar source answered for good for `asked` (a picture, or "not available"): not asked again while the
    // row shows that message.
    virtual void icon_final(const std::shared_ptr<CVTMessage>& asked) = 0;
};

// Makes missing avatars arrive: every 2 seconds while the application is active it asks the avatar source
// again, fetching allowed, for each row on screen whose avatar is not final, one request at a time. It draws
// nothing: a stored avatar reaches the rows through the avatar source's own notice; a final answer makes the
// row's avatar final. A pass that finds nothing to ask for stops the ticks until a row's avatar is no longer
// final (wake), so a list whose avatars are all in does not wake the idle client. Main thread only; make it
// with create().
class CVTMacTableRoller : public std::enable_shared_from_this<CVTMacTableRoller> {
public:
    static constexpr std::chrono::milliseconds interval{2000};
    using Cells = std::vector<std::shared_ptr<CVTMacTableCellRollerProtocol>>;
    // Calls `tick` every `every` until the returned stop function runs; replaced in tests by a clock of their own.
    using Ticker = std::function<std::function<void()>(std::chrono::milliseconds every, std::function<void()> tick)>;
    // Asks for a message's avatar, fetching it when missing; `answered` runs on the main queue, whatever came,
    // saying whether the answer was final.
    using AskIcon = std::function<void(const std::shared_ptr<CVTMessage>&, std::function<void(bool final)> answered)>;

    struct Setup {
        std::string identifier;
        std::function<Cells()> visible_cells;  // the rows on screen, no margin, in row order
        Ticker ticker;                         // default: the main loop's timer
        AskIcon ask_icon;                      // default: the main window's avatar hook
        std::function<bool()> show_icons;      // default: "pref_show_icons" is 1
    };
    static std::shared_ptr<CVTMacTableRoller> create(Setup setup);
    ~CVTMacTableRoller();

    const std::string identifier;
    bool rolling = false;
    // Runs a pass's requests one after another on the main thread.
    OperationQueue queue{"roller_queue", 1, QueueTarget::main};

    // The message rows on screen of a table (no margin), in row order.
    static Cells message_cells(const LUMTableView& table);

    // One pass (the timer's tick).
    void roll();
    // A row on screen shows an avatar that is not final: the ticks start again unless in the background.
    void wake();
    void app_moved_to_background();
    void app_moved_to_foreground();

private:
    explicit CVTMacTableRoller(Setup setup);
    void install();
    void start_timer();
    void stop_timer();

    Setup setup_;
    std::function<void()> stop_;
    bool background_ = false;
    bool woken_ = false;  // a wake came since the running pass chose its rows
    std::vector<int> notification_tokens_;
};

}  // namespace vantor
