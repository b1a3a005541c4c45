#pragma once
#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantor {

// A mutex in one word for the short critical sections of objects made in large numbers (every operation
// has two): locking and unlocking without contention are one atomic instruction each and stay inline, where
// std::mutex costs a call into the thread library and 40 bytes. Contended lockers sleep on a futex.
// Not recursive; pairs with std::lock_guard and std::unique_lock.
class SmallMutex {
public:
    SmallMutex() = default;
    SmallMutex(const SmallMutex&) = delete;
    SmallMutex& operator=(const SmallMutex&) = delete;

    void lock() {
        int expected = unlocked;
        if (!state_.compare_exchange_strong(expected, locked, std::memory_order_acquire, std::memory_order_relaxed)) {
            lock_contended();
        }
    }
    bool try_lock() {
        int expected = unlocked;
        return state_.compare_exchange_strong(expected, locked, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(unlocked, std::memory_order_release) == contended) wake_one();
    }

private:
    static constexpr int unlocked = 0, locked = 1, contended = 2;  // contended: someone may sleep on it

    void lock_contended() {
        // Critical sections are a few instructions long: a short spin usually sees the lock free.
        for (int spin = 0; spin < 100; ++spin) {
            int expected = unlocked;
            if (state_.load(std::memory_order_relaxed) == unlocked &&
                state_.compare_exchange_weak(expected, locked, std::memory_order_acquire, std::memory_order_relaxed)) {
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // Marks the lock contended before sleeping, so the holder's unlock knows to wake a sleeper.
        while (state_.exchange(contended, std::memory_order_acquire) != unlocked) {
            syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, contended, nullptr, nullptr, 0);
        }
    }
    void wake_one() { syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

    std::atomic<int> state_{unlocked};
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
};

}  // namespace vantor
