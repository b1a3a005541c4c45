#pragma once
// A command given as the interface gives it, waited for until its run has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "Actions/Manager/CVTActionManager.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {

inline std::optional<CVTError> run_command(cvt_action_type kind, CVTActionArguments arguments) {
    std::atomic<bool> done{false};
    std::optional<CVTError> error;
    arguments.block = [&](std::optional<CVTError> e) {
        error = e;
        done = true;
    };
    CVTActionManager::shared().run_action(kind, std::move(arguments));
    EXPECT_TRUE(main_queue::spin_until([&] { return done.load(); }, std::chrono::seconds(120))) << "the command did not end";
    return error;
}

}  // namespace vantor::test
