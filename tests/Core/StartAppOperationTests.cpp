/*
 * Runs the start-up operation with services whose hooks append names to one list, so the list
 * shows which steps ran and in what order. The fixture installs the hooks and configuration paths,
 * and run() hands them to an operation and blocks until it has finished. The account step is set
 * up to fail, so runs that reach it also show that later steps go on. The configuration is shared,
 * so it is reset before and after each test.
 */
#include <gtest/gtest.h>

#include "Core/Config/CVTConfig.h"
#include "Core/Startup/CVTStartAppOperation.h"
#include "LogCapture.h"

using namespace vantor;

namespace {

class Delegate : public CVTStartAppOperationProtocol {
public:
    std::atomic<int> calls{0};
    void startup_done() override { ++calls; }
};

// A step that records that it ran and finishes with the given error.
CVTBaseOperation::Ptr recording_step(std::vector<std::string>& log, std::string name,
                                     std::optional<CVTError> error = std::nullopt) {
    auto op = std::make_shared<CVTBaseOperation>();
    // The log is captured by reference and must outlive the step, while name and error are copied
    // because the block runs after this function has returned.
    op->execute_block = [&log, name, error](const CVTBaseOperation::Ptr& self) {
        log.push_back(name);
        // Throwing ends the step with this error in place of the finish() call below.
        if (error) throw *error;
        self->finish();
    };
    return op;
}

class StartApp : public ::testing::Test {
protected:
    test::LogCapture capture;
    std::vector<std::string> ran;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();

    // The test's own services, handed to the operations it runs.
    std::shared_ptr<Services> services = std::make_shared<Services>();

    void SetUp() override {
        auto& startup = services->hooks<CVTStartupServices>();
        startup.make_account_step = [this](auto) {
            return recording_step(ran, "accounts", CVTError(gmail_error::user_canceled));
        };
        startup.make_alias_step = [this] { return recording_step(ran, "aliases"); };
        startup.make_contact_import_step = [this] { return recording_step(ran, "contacts"); };
        startup.start_cycle = [this] { ran.push_back("cycle"); };
        startup.start_idle_manager = [this] { ran.push_back("idle"); };
        startup.activate_icon_manager = [this](const std::string&) { ran.push_back("icons"); };
        auto& config = CVTConfig::shared();
        config.reset();
        config.app_icons_path = "/icons";
        config.app_attach_cache_path = "/attach";
    }
    void TearDown() override { CVTConfig::shared().reset(); }

    std::shared_ptr<CVTStartAppOperation> run(bool import_contacts = true, bool with_factory = true) {
        auto op = std::make_shared<CVTStartAppOperation>();
        op->services = services;
        op->import_contacts = import_contacts;
        op->startup_delegate = delegate;
        if (with_factory) op->add_account_create_view_controller = std::make_shared<CVTAddAccountCreateViewControllerProtocol>();
        OperationQueue queue("start_up_queue", 1);
        // The true argument makes the call wait for the operation, so the tests can read ran
        // without a lock.
        queue.add_operations({op}, true);
        return op;
    }
};

TEST_F(StartApp, AFailingAccountStepDoesNotStopTheRest) {
    auto op = run();
    // The icons, cycle and idle entries come from the interface work, which runs between the
    // account and alias steps.
    EXPECT_EQ(ran, (std::vector<std::string>{"accounts", "icons", "cycle", "idle", "aliases", "contacts"}));
    EXPECT_EQ(delegate->calls, 1);
    // The account step's error stays with that step and does not become the error of the whole
    // operation.
    EXPECT_FALSE(op->error());
    EXPECT_FALSE(op->result());
}

TEST_F(StartApp, WithoutContactImportThreeSteps) {
    auto op = std::make_shared<CVTStartAppOperation>();
    op->services = services;
    op->import_contacts = false;
    // Steps can be counted without running them; contact import adds the fourth.
    EXPECT_EQ(op->make_steps().size(), 3u);
    op->import_contacts = true;
    EXPECT_EQ(op->make_steps().size(), 4u);
}

TEST_F(StartApp, NoIconsFolderLeavesTheInterfaceUnloadedButRunsTheRest) {
    CVTConfig::shared().app_icons_path.reset();
    auto op = run();
    // Without the icons path, the interface step stops before its first hook, so icons, cycle and
    // idle are all absent and the delegate hears nothing. The error shows up only in the log.
    EXPECT_EQ(ran, (std::vector<std::string>{"accounts", "aliases", "contacts"}));
    EXPECT_EQ(delegate->calls, 0);
    EXPECT_FALSE(op->error());
    EXPECT_TRUE(capture.contains("operation error - 1 CVTBaseOperation nil nil isCancelled false missing_path"));
}

TEST_F(StartApp, NoAttachmentCacheFailsAfterTheAvatarManager) {
    CVTConfig::shared().app_attach_cache_path.reset();
    run();
    // The icon hook has already run when the missing cache path stops the interface step, so only
    // cycle and idle are absent.
    EXPECT_EQ(ran, (std::vector<std::string>{"accounts", "icons", "aliases", "contacts"}));
    EXPECT_EQ(delegate->calls, 0);
}

TEST_F(StartApp, WithoutTheSheetFactoryNoStepRuns) {
    auto op = run(true, false);
    EXPECT_TRUE(ran.empty());
    // Unlike a failing step, a missing factory is the operation's own error and is found before
    // the first step runs.
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(data_error::missing_add_account_view_controller));
}

}  // namespace
