// A block of the main queue that throws: the program goes on with the next block, the log names the failure
// and the block (by the function that made it), and the failure reaches the interface's hook in the user's
// words.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Foundation/CVTError.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/MainQueueHooks.h"
#include "Platform/Foundation/Services.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

class CapturedLog : public LogOutput {
public:
    bool passes(int) const override { return true; }
    void write(int level, std::string message, bool) override {
        std::lock_guard lock(mutex_);
        if (level == log_level::error) errors_.push_back(std::move(message));
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
};

class MainQueueFailures : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Services::make_current(nullptr);
        set_log_output(&log_);
    }
    void TearDown() override {
        set_log_output(nullptr);
        Services::make_current(previous_);
    }

    // Queues the block, then one after it, and spins until the second has run.
    static void run_then_next(std::function<void()> block) {
        bool next_ran = false;
        main_queue::async(std::move(block));
        main_queue::async([&] { next_ran = true; });
        ASSERT_TRUE(main_queue::spin_until([&] { return next_ran; }, 10s)) << "the queue stopped at the failure";
    }

    CapturedLog log_;
    std::shared_ptr<Services> previous_;
};

TEST_F(MainQueueFailures, AThrowingBlockIsLoggedShownAndTheQueueGoesOn) {
    std::vector<CVTError> shown;
    Services::current().hooks<MainQueueHooks>().show_failure = [&](const CVTError& failure) { shown.push_back(failure); };
    struct Case {
        std::function<void()> block;
        std::string logged;  // in the log line
        std::string told;    // in what the user is shown
    };
    std::vector<Case> cases = {
        {[] { throw std::runtime_error("disk vanished"); }, "disk vanished", "disk vanished"},
        {[] { throw CVTError(data_error::missing_account); }, "missing_account",
         CVTError(data_error::missing_account).localized_description()},
        {[] { throw 42; }, "unknown type", "left unfinished"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.logged);
        auto errors_before = log_.errors().size();
        run_then_next(each.block);
        auto errors = log_.errors();
        ASSERT_EQ(errors.size(), errors_before + 1);
        EXPECT_NE(errors.back().find(each.logged), std::string::npos) << errors.back();
        // The block by the function that made it.
        EXPECT_NE(errors.back().find("AThrowingBlockIsLoggedShownAndTheQueueGoesOn"), std::string::npos) << errors.back();
        ASSERT_FALSE(shown.empty());
        EXPECT_NE(shown.back().localized_description().find(each.told), std::string::npos)
            << shown.back().localized_description();
    }
    EXPECT_EQ(shown.size(), cases.size());
    EXPECT_TRUE(shown[1].is(data_error::missing_account));
}

// Without an interface (a tool, a test) the failure is logged and the queue still goes on; a hook that throws
// itself is logged too.
TEST_F(MainQueueFailures, WithoutAWorkingHookTheFailureIsLogged) {
    run_then_next([] { throw std::logic_error("no interface"); });
    Services::current().hooks<MainQueueHooks>().show_failure = [](const CVTError&) {
        throw std::runtime_error("alert failed");
    };
    run_then_next([] { throw std::logic_error("broken hook"); });
    auto errors = log_.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("no interface"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("broken hook"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("could not show"), std::string::npos) << errors[2];
}

}  // namespace
