#pragma once
// A helper process of a crash test, started with a pipe on which it says it reached its stop point, then
// waited for or killed (SIGKILL) where the test says; the store handed to it and back, and the integrity
// check of the store it leaves.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/VantorModel.h"

namespace vantor::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> arguments) {
        if (pipe(pipe_) != 0) throw std::runtime_error("pipe");
        arguments.insert(arguments.end(), {"--signal-fd", std::to_string(pipe_[1])});
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipe_[1]);
    }
    ~ChildProcess() {
        kill_now();
        close(pipe_[0]);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits (up to a minute) for the child to stop at its own stop point.
    bool stopped() {
        pollfd ready{pipe_[0], POLLIN, 0};
        char byte = 0;
        return poll(&ready, 1, 60000) == 1 && read(pipe_[0], &byte, 1) == 1;
    }
    // SIGKILL, and the child reaped. Any thread; once.
    void kill_now() {
        if (pid_ <= 0 || claimed_.exchange(true)) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    // Waits (up to a minute) for the child to end by itself; its exit code, or -1.
    int exit_code() {
        for (int i = 0; i < 600 && !claimed_; ++i) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                claimed_ = true;
                reaped_ = true;
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    bool killed() const { return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }

private:
    int pipe_[2]{-1, -1};
    pid_t pid_ = -1;
    int status_ = 0;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> reaped_{false};
};

// The store is the child's while it runs; the test opens it again afterwards.
template <class Environment>
void hand_store_over(Environment& env) {
    os::ObjectStore::set_default_store(nullptr);
    env.store->close();
    env.store = nullptr;
}
template <class Environment>
void take_store_back(Environment& env) {
    env.store = os::ObjectStore::open({env.database_file(), vantor_model(), vantor_migrations()});
    os::ObjectStore::set_default_store(env.store);
}

inline std::string integrity_of(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return answer;
}

}  // namespace vantor::test
