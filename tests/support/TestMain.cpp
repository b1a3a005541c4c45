#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"

// The thread that runs the tests is the main thread: it spins the default main context when a test waits.
int main(int argc, char** argv) {
    vantor::main_queue::adopt_current_thread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
