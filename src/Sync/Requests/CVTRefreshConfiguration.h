#pragma once
#include <atomic>

namespace vantor {

// Process-wide limits that every new refresh copies. The launch sets the values it runs with before any
// refresh starts; the page sizes a refresh really uses are fixed by its steps.
struct CVTRefreshConfiguration {
    static inline std::atomic<unsigned> max_history_result{1000};
    static inline std::atomic<unsigned> max_history_gmail_fetch_results{20};
    static inline std::atomic<unsigned> max_history_id_span_for_reset{100};
    static inline std::atomic<unsigned> max_list_result{20};
    static inline std::atomic<unsigned> max_list_gmail_fetch_results{20};
    static inline std::atomic<unsigned> max_sync_result{100};
    static inline std::atomic<unsigned> max_sync_gmail_fetch_results{100};

    // The values the launch sets.
    static void apply_launch_limits() {
        max_history_result = 1000;
        max_history_gmail_fetch_results = 100;
        max_history_id_span_for_reset = 5;
        max_list_result = 20;
        max_list_gmail_fetch_results = 20;
        max_sync_result = 200;
        max_sync_gmail_fetch_results = 200;
    }
};

}  // namespace vantor
