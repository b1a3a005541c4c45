/*
 * Keeps asking for the avatars of visible message rows. A tick calls roll(), which queues one
 * operation for each row that still needs an answer, then a block that ends the pass; an operation
 * finishes once ask_icon has answered, and a final answer marks its row. `rolling` keeps passes
 * from overlapping, `stop_` is set while the ticker runs, and `woken_` stops a pass that asked
 * nothing from ending ticks a row has just requested. Timer, notification and queue callbacks hold
 * the roller weakly, so waiting work does not keep it alive.
 */
#include "CVTMacTableRoller.h"

#include <glibmm/main.h>

#include "Core/Operations/CVTBaseOperation.h"
#include "LUMMessageTableCellView.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "Platform/AppKit/ApplicationActivity.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor {

namespace {

constexpr const char* icon_roller = "ICON_ROLLER";

// Returning true keeps the timeout repeating. The stop function holds a copy of the connection,
// which refers to the same source, so calling it ends the ticks.
std::function<void()> main_loop_ticker(std::chrono::milliseconds every, std::function<void()> tick) {
    auto connection = Glib::signal_timeout().connect(
        [tick = std::move(tick)] {
            tick();
            return true;
        },
        static_cast<unsigned>(every.count()));
    return [connection]() mutable { connection.disconnect(); };
}

// Without the hook no source exists: that is a final answer too ("not available").
void ask_avatar_hook(const std::shared_ptr<CVTMessage>& message, std::function<void(bool)> answered) {
    auto& load = CVTMainWindowHooks::shared().load_message_icon;
    if (!load) return main_queue::async([answered = std::move(answered)] { answered(true); });
    load(message, false, true, [answered = std::move(answered)](std::shared_ptr<layers::Image>, bool final) {
        main_queue::run_or_async([answered, final] { answered(final); });
    });
}

// One avatar request: asks for the cell's message and finishes when the answer arrives, whatever it holds.
class CVTMacTableRollerOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTMacTableCellRollerProtocol> cell;
    std::weak_ptr<CVTMacTableRoller> roller;
    CVTMacTableRoller::AskIcon ask_icon;

    // Without the cell or the roller the request ends with an error; a row without a message just
    // finishes. Every path must reach finish(), since the serial queue holds the next request
    // until then.
    void execute() override {
        auto owner = roller.lock();
        if (!cell || !owner) return finish(std::nullopt, CVTError(data_error::missing_data));
        auto message = cell->roller_message();
        if (!message || owner->identifier != icon_roller) return finish();
        auto self = shared_self();
        // `self` keeps the operation alive until the answer comes. The row is marked before
        // finish() lets the queue go on; an answer that is not final leaves it to be asked again
        // by a later pass.
        ask_icon(message, [self, cell = cell, message](bool final) {
            if (final) cell->icon_final(message);
            self->finish();
        });
    }
};

// A message row as the roller sees it; the row may be reused or go while a pass waits.
class MessageRowCell : public CVTMacTableCellRollerProtocol {
public:
    explicit MessageRowCell(std::weak_ptr<LUMMessageTableCellView> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<CVTMessage> roller_message() const override {
        auto cell = cell_.lock();
        return cell ? cell->message : nullptr;
    }
    // A row that is gone counts as not fetched, yet roll() skips it because its message is null
    // too.
    bool icon_fetched() const override {
        auto cell = cell_.lock();
        return cell && cell->icon_fetched;
    }
    void icon_final(const std::shared_ptr<CVTMessage>& asked) override {
        // The row may show another thread by now.
        if (auto cell = cell_.lock(); cell && cell->message == asked) cell->icon_fetched = true;
    }

private:
    std::weak_ptr<LUMMessageTableCellView> cell_;
};

}  // namespace

CVTMacTableRoller::Cells CVTMacTableRoller::message_cells(const LUMTableView& table) {
    Cells cells;
    for (int row : table.visible_rows(0)) {
        auto view = table.view_for_row(row);
        if (auto cell = view ? std::dynamic_pointer_cast<LUMMessageTableCellView>(view->cell_view) : nullptr) {
            cells.push_back(std::make_shared<MessageRowCell>(cell));
        }
    }
    return cells;
}

// install() needs weak_from_this(), which works once a shared_ptr owns the object, so it cannot
// run in the constructor.
std::shared_ptr<CVTMacTableRoller> CVTMacTableRoller::create(Setup setup) {
    std::shared_ptr<CVTMacTableRoller> roller(new CVTMacTableRoller(std::move(setup)));
    roller->install();
    return roller;
}

// `identifier` is declared before `setup_`, so it is copied before the setup is moved from;
// swapping the two members would break that.
CVTMacTableRoller::CVTMacTableRoller(Setup setup) : identifier(setup.identifier), setup_(std::move(setup)) {
    if (!setup_.ticker) setup_.ticker = main_loop_ticker;
    if (!setup_.ask_icon) setup_.ask_icon = ask_avatar_hook;
    if (!setup_.show_icons) setup_.show_icons = LUMMessageTableCellView::show_icons;
}

CVTMacTableRoller::~CVTMacTableRoller() {
    for (auto token : notification_tokens_) NotificationCenter::default_center().remove_observer(token);
    stop_timer();
    queue.cancel_all_operations();
}

void CVTMacTableRoller::install() {
    std::weak_ptr<CVTMacTableRoller> weak = weak_from_this();
    auto& center = NotificationCenter::default_center();
    notification_tokens_.push_back(center.add_observer(
        app_will_resign_active_noty,
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->app_moved_to_background();
        },
        nullptr, true));
    notification_tokens_.push_back(center.add_observer(
        app_did_become_active_noty,
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->app_moved_to_foreground();
        },
        nullptr, true));
    start_timer();
}

void CVTMacTableRoller::start_timer() {
    // A set `stop_` means the ticker already runs, so repeated wakes do not add a second one.
    if (stop_) return;
    std::weak_ptr<CVTMacTableRoller> weak = weak_from_this();
    stop_ = setup_.ticker(interval, [weak] {
        if (auto self = weak.lock()) self->roll();
    });
}

void CVTMacTableRoller::stop_timer() {
    if (auto stop = std::exchange(stop_, nullptr)) stop();
}

void CVTMacTableRoller::wake() {
    if (background_) return;
    // Set even when the ticks already run: a pass under way may have chosen its rows before this
    // one changed, and must then not stop the timer at its end.
    woken_ = true;
    start_timer();
}

void CVTMacTableRoller::roll() {
    // A slow pass outlasts the interval: if its answers take 5 seconds, the ticks at 2 and 4
    // seconds return here.
    if (rolling) return;
    rolling = true;
    woken_ = false;
    queue.cancel_all_operations();
    std::vector<std::shared_ptr<CVTMacTableRollerOperation>> operations;
    for (const auto& cell : setup_.visible_cells ? setup_.visible_cells() : Cells{}) {
        // With icons switched off every row is skipped, so the pass counts as having asked nothing
        // and the ticks stop until a wake.
        if (!cell || !setup_.show_icons() || !cell->roller_message() || identifier != icon_roller || cell->icon_fetched()) {
            continue;
        }
        auto operation = make_op<CVTMacTableRollerOperation>();
        operation->cell = cell;
        operation->roller = weak_from_this();
        operation->ask_icon = setup_.ask_icon;
        operations.push_back(operation);
    }
    // The serial queue runs them one after another; the pass ends after the last.
    const bool asked = !operations.empty();
    queue.add_operations(operations);
    std::weak_ptr<CVTMacTableRoller> weak = weak_from_this();
    // Queued even when no row was asked, as this block is what clears `rolling`.
    queue.add_block([weak, asked] {
        main_queue::async([weak, asked] {
            auto self = weak.lock();
            if (!self) return;
            self->rolling = false;
            // Every row's avatar is final: nothing to tick for until a row wakes the roller.
            if (!asked && !self->woken_) self->stop_timer();
        });
    });
}

void CVTMacTableRoller::app_moved_to_background() {
    // Set first, so that a wake arriving from now on cannot restart the timer.
    background_ = true;
    queue.cancel_all_operations();
    stop_timer();
}

void CVTMacTableRoller::app_moved_to_foreground() {
    background_ = false;
    // A cancelled pass may never report its end: the next tick starts afresh.
    rolling = false;
    start_timer();
}

}  // namespace vantor
