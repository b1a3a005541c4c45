#include "MainQueue.h"

#include <cxxabi.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "Log.h"
#include "MainQueueHooks.h"
#include "Platform/Foundation/Localization.h"

namespace vantor::main_queue {

namespace {
std::atomic<std::thread::id> g_main_thread{};

// A failure of ours that no error case names.
constexpr std::string_view internal_domain = "Internal";

// What the block was: the type of its callable, a lambda named after the function that made it
// ("vantor::CVTWindowController::CVTWindowController(...)::{lambda()#1}").
std::string block_name(const std::function<void()>& work) {
    const char* mangled = work.target_type().name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? readable.get() : mangled;
}

// What the user is told: a failure of ours in its own words, anything else as a step that did not finish.
CVTError user_failure(const std::exception_ptr& thrown, std::string& logged) {
    try {
        std::rethrow_exception(thrown);
    } catch (const CVTError& error) {
        logged = error.text();
        return error;
    } catch (const std::exception& error) {
        logged = error.what();
    } catch (...) {
        logged = _("an exception of unknown type");
    }
    return CVTError::platform(internal_domain, 0,
                              format_text("A step of the program failed (%s) and was left unfinished. You can go on "
                                          "working; if something looks wrong, quit and open the program again.",
                                          logged));
}

// The block is gone and the loop goes on with the next: nothing of the block runs further, and the state it
// reached is the state a failure inside any operation leaves.
void report(const std::function<void()>& work, const std::exception_ptr& thrown) {
    std::string logged;
    auto failure = user_failure(thrown, logged);
    auto name = block_name(work);
    log_error("main queue block " + name + " threw: " + logged);
    try {
        if (const auto& show = Services::current().hooks<MainQueueHooks>().show_failure) show(failure);
    } catch (...) {
        log_error("main queue could not show the failure of " + name);
    }
}

gboolean run_once(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (...) {
        report(*work, std::current_exception());
    }
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void adopt_current_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void async(std::function<void()> work) {
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), destroy_work);
    g_source_attach(source, g_main_context_default());
}

void run_or_async(std::function<void()> work) {
    if (is_main_thread()) {
        work();
    } else {
        async(std::move(work));
    }
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vantor::main_queue
