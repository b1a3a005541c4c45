// The send in a process of its own, for the send's crash test: it sends the store's one local draft (or, with
// --retry, resets what an earlier run left and lets the retry round run until every action has settled) on
// the store file and against the Gmail test server it is given, with a send delay of --delay seconds; with
// --action update it uploads the draft instead of sending it. At --stop-at (records, delay, stored) it writes
// a byte to --signal-fd and waits there to be killed.
#include <atomic>
#include <iostream>
#include <string>

#include "../Actions/CrashChildSession.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Run/CVTActionRunHooks.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Operations/DraftSendSettings.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Store/Model/CVTLocalMessage.h"

using namespace vantor;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    test::CrashChildSession session("send_crash_child", argc, argv);
    auto& store = session.store;
    int signal_fd = session.signal_fd;
    drafts::install(Services::current());
    if (auto delay = session.options.find("--delay"); delay != session.options.end()) {
        Services::current().hooks<DraftSendSettings>().send_delay_seconds = std::stod(delay->second);
    }

    auto& manager = CVTActionManager::shared();
    if (session.stop_at == "stored") {
        CVTActionRunHooks::shared().outcome_stored = [signal_fd](const CVTActionShadow& shadow) {
            if (shadow.act_type == raw_value(cvt_action_type::send_draft)) test::stop_here(signal_fd);
        };
    }
    if (session.stop_at == "delay") {
        NotificationCenter::default_center().add_observer(CVTComposerProxyMessageUtility::start_send_delay_noty,
                                                          [signal_fd](const Notification&) { test::stop_here(signal_fd); });
    }

    int status = 0;
    if (session.options.contains("--retry")) {
        manager.reset_pending_actions_then_start_retries(1s);
        if (!main_queue::spin_until([&] { return test::actions_settled(*store); }, 50s)) {
            std::cerr << "send_crash_child: actions still pending\n";
            status = 1;
        }
    } else {
        auto drafts = store->main_context().fetch_all<CVTLocalMessage>(
            os::fetch_of<CVTLocalMessage>().where(CVTLocalMessage::k_local_draft == 1));
        if (drafts.size() != 1) session.fail("not one local draft but " + std::to_string(drafts.size()));
        std::atomic<bool> done{false};
        CVTActionArguments arguments;
        arguments.draft_info = std::make_shared<CVTLocalMessageInfo>(*drafts.front());
        if (session.stop_at == "records") arguments.local_block = [signal_fd] { test::stop_here(signal_fd); };
        arguments.block = [&](std::optional<CVTError> error) {
            if (error) std::cerr << "send_crash_child: " << error->text() << '\n';
            done = true;
        };
        bool upload = session.options["--action"] == "update";
        manager.run_action(upload ? cvt_action_type::update_draft : cvt_action_type::send_draft, std::move(arguments));
        if (!main_queue::spin_until([&] { return done.load(); }, 50s)) status = 1;
    }
    manager.pause_retry_timer();
    manager.sender_queue.wait_until_all_finished();
    manager.action_remote_queue.wait_until_all_finished();
    manager.action_local_queue.wait_until_all_finished();
    store->close();
    std::_Exit(status);
}
