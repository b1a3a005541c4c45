// The action pipeline in a process of its own, for the crash test: it gives one command (or, with --retry,
// resets what an earlier run left and lets the retry round run until every action has settled) on the store
// file and against the Gmail test server it is given; with --undo 1, once the command has settled, it undoes
// it. At --stop-at it writes a byte to --signal-fd and waits there to be killed.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Run/CVTActionRunHooks.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "CrashChildSession.h"
#include "Store/Model/CVTThread.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    test::CrashChildSession session("action_crash_child", argc, argv);
    auto& options = session.options;
    auto& store = session.store;
    int signal_fd = session.signal_fd;
    const auto& stop_at = session.stop_at;

    auto manager = std::make_shared<CVTActionManager>(*session.network);
    if (stop_at.starts_with("stored:")) {
        auto kind = stop_at.substr(7);
        CVTActionRunHooks::shared().outcome_stored = [signal_fd, kind](const CVTActionShadow& shadow) {
            if (shadow.act_type == kind) test::stop_here(signal_fd);
        };
    }

    int status = 0;
    if (options.contains("--retry")) {
        manager->reset_pending_actions_then_start_retries(1s);
        if (!main_queue::spin_until([&] { return test::actions_settled(*store); }, 50s)) {
            std::cerr << "action_crash_child: actions still pending\n";
            status = 1;
        }
    } else {
        auto kind = action_type_from_raw(options["--command"]);
        if (!kind) session.fail("unknown command " + options["--command"]);
        std::vector<std::shared_ptr<CVTThread>> threads;
        for (const auto& id : split(options["--threads"])) {
            auto found = store->main_context().fetch_all<CVTThread>(
                os::fetch_of<CVTThread>().where(CVTThread::k_gmailThreadId.in(std::vector<std::string>{id})));
            if (found.empty()) session.fail("no thread " + id);
            threads.push_back(found.front());
        }
        std::atomic<bool> done{false};
        auto info = std::make_shared<CVTRunActionInfo>(CVTAccountManager::shared()->my_selected_folder);
        info->action_type = *kind;
        info->threads = threads;
        if (stop_at == "records") info->local_block = [signal_fd] { test::stop_here(signal_fd); };
        info->block = [&](std::optional<CVTError> error) {
            if (error) std::cerr << "action_crash_child: " << error->text() << '\n';
            done = true;
        };
        manager->run_action_info(info);
        if (!main_queue::spin_until([&] { return done.load(); }, 50s)) status = 1;
        if (options["--undo"] == "1" && status == 0) {
            if (!main_queue::spin_until([&] { return test::actions_settled(*store); }, 50s)) session.fail("command not settled");
            // The command's top record: the newest without a parent.
            auto tops = store->main_context().fetch_all<CVTAction>(
                os::fetch_of<CVTAction>().where(CVTAction::k_action_has_parent == 0));
            if (tops.empty()) session.fail("no command to undo");
            std::ranges::sort(tops, {}, [](const auto& a) { return a->object_id(); });
            manager->undo_action(std::make_shared<CVTActionShadow>(*tops.back()));
            manager->action_local_queue.wait_until_all_finished();  // the undo's record is written and running
            if (!main_queue::spin_until([&] { return test::actions_settled(*store); }, 50s)) status = 1;
        }
    }
    manager->pause_retry_timer();
    manager->action_remote_queue.wait_until_all_finished();
    manager->action_local_queue.wait_until_all_finished();
    store->close();
    std::_Exit(status);
}
