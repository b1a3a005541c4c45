#pragma once
// What bench_felt does to a program on the screen and times from outside, the same for the client and the plain
// program: idle CPU, clicks on rows until the page beside them settles, wheel steps on the list until it moves,
// an editor opened by a key until its caret blinks where it first stood, and typed characters until drawn.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProcessTree.h"
#include "ScreenTiming.h"

namespace bench::felt {

using vantor::test::ShownWindow;
using namespace std::chrono_literals;

// Where a program's parts sit on the screen, and how its editors open and close.
struct Layout {
    ShownWindow window;
    Box list, reader;
    int first_row_y = 0, row_height = 100;  // centre of the first row, from the list's top
    Box row(int index) const { return {list.x, list.y + first_row_y + row_height * index - row_height / 2, list.width, row_height}; }
    unsigned reply_modifiers = 0;  // with r
    // Closes an editor shown inside the main window (one in a window of its own is asked to close).
    std::function<void()> close_in_place;
};

inline std::optional<ShownWindow> largest_window(ScreenDriver& screen, pid_t pid) {
    std::optional<ShownWindow> best;
    for (auto& window : screen.windows_of(pid)) {
        if (window.transient) continue;
        if (!best || window.box.width * window.box.height > best->box.width * best->box.height) best = window;
    }
    return best;
}

inline bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!holds()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Waits until the box has shown the same picture for `still`.
inline bool wait_still(ScreenDriver& screen, const Box& box, std::chrono::milliseconds still, std::chrono::milliseconds limit) {
    Screenshot last, now;
    screen.grab_fast(last);
    auto since = Clock::now(), deadline = since + limit;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        screen.grab_fast(now);
        if (!same_box(now, last, box)) {
            std::swap(now, last);
            since = Clock::now();
        } else if (Clock::now() - since >= still) {
            return true;
        }
    }
    return false;
}

struct Idle {
    double cpu_percent = 0;  // of one core, the whole process tree
    int changes = 0;         // pictures of the window that differed from the one before (looked at every 50 ms)
};

// The smallest box holding every pixel of `box` that differs between the two pictures.
inline Box changed_part(const Screenshot& a, const Screenshot& b, const Box& box) {
    int x0 = box.x + box.width, y0 = box.y + box.height, x1 = box.x, y1 = box.y;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, a.height); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, a.width); ++x) {
            std::size_t at = std::size_t(y) * a.width + x;
            if (a.pixels[at] == b.pixels[at]) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    }
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Until the process tree has used under 1 % of a core for five seconds: a mail client goes on fetching mail in the
// background after its window has gone still, in rounds a few seconds apart, which is no idle time yet. False
// after `limit`.
inline bool wait_quiet(pid_t pid, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        auto before = tree_cpu(pid);
        std::this_thread::sleep_for(5s);
        if (cpu_seconds_between(before, tree_cpu(pid)) < 0.05) return true;
    }
    return false;
}

// The screen at a named moment, where VANTOR_FELT_PICTURES names a folder for it.
inline void save_picture(ScreenDriver& screen, const char* name) {
    const char* folder = std::getenv("VANTOR_FELT_PICTURES");
    if (!folder) return;
    Screenshot shot;
    screen.grab_fast(shot);
    shot.save_png(std::string(folder) + "/" + name + ".png");
}

// The process tree's CPU and the window's changes over `length`, from the moment the tree is quiet.
inline Idle idle_for(ScreenDriver& screen, pid_t pid, const Box& window, std::chrono::seconds length) {
    Idle idle;
    if (!wait_quiet(pid, 120s)) std::fprintf(stderr, "idle: process %d still busy after 2 minutes\n", pid);
    Screenshot last, now;
    screen.grab_fast(last);
    auto cpu = tree_cpu(pid);
    auto start = Clock::now();
    // Where a folder is named for them, each changed picture and where in the window it changed.
    const char* folder = std::getenv("VANTOR_FELT_PICTURES");
    while (Clock::now() - start < length) {
        std::this_thread::sleep_for(50ms);
        screen.grab_fast(now);
        if (same_box(now, last, window)) continue;
        ++idle.changes;
        if (folder) {
            Box part = changed_part(now, last, window);
            std::fprintf(stderr, "idle: picture %d changed at %.1f s, %dx%d at %d,%d of the window\n", idle.changes,
                         std::chrono::duration<double>(Clock::now() - start).count(), part.width, part.height,
                         part.x - window.x, part.y - window.y);
            now.save_png(std::string(folder) + "/idle-" + std::to_string(pid) + "-" + std::to_string(idle.changes) +
                         ".png");
        }
        std::swap(now, last);
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    idle.cpu_percent = 100 * cpu_seconds_between(cpu, tree_cpu(pid)) / wall;
    return idle;
}

// A press held for a moment, then the release the timing starts from: a person's click ends with it.
inline Clock::time_point timed_click(ScreenDriver& screen, int x, int y) {
    screen.move(x, y);
    screen.button(1, true);
    std::this_thread::sleep_for(30ms);
    auto start = Clock::now();
    screen.button(1, false);
    return start;
}

// Times of one kind of step: until its part of the screen first changed, and until it showed its last picture.
struct Steps {
    std::vector<double> first_ms, done_ms;
    void add(const Recording& recording, const Box& box) {
        if (auto at = recording.first_change(box)) first_ms.push_back(*at);
        if (auto at = recording.settled(box)) done_ms.push_back(*at);
    }
};

// Clicks rows 1 to 4 in turn; each until the reader has shown its last picture for 600 ms.
inline Steps clicks(ScreenDriver& screen, const Layout& layout, int times) {
    Steps steps;
    for (int i = 0; i < times; ++i) {
        Box row = layout.row(1 + i % 4);
        screen.move(row.center_x(), row.center_y());
        wait_still(screen, layout.reader, 300ms, 5s);
        Screenshot before;
        screen.grab_fast(before);
        auto start = timed_click(screen, row.center_x(), row.center_y());
        steps.add(record(screen, start, before, {layout.reader, 600ms, 8s, {}}), layout.reader);
    }
    return steps;
}

struct Scroll {
    std::vector<double> first_frame_ms, settled_ms;
};

// Wheel steps down the list and back up, each until the list first moves and until it stops.
inline Scroll scroll(ScreenDriver& screen, const Layout& layout, int steps) {
    Scroll scroll;
    screen.move(layout.list.center_x(), layout.list.center_y());
    wait_still(screen, layout.list, 300ms, 5s);
    for (int i = 0; i < 2 * steps; ++i) {
        unsigned button = i < steps ? 5 : 4;
        Screenshot before;
        screen.grab_fast(before);
        auto start = Clock::now();
        screen.button(button, true);
        screen.button(button, false);
        auto recording = record(screen, start, before, {layout.list, 250ms, 3s, {}});
        auto first = recording.first_change(layout.list);
        auto settled = recording.settled(layout.list);
        if (first) scroll.first_frame_ms.push_back(*first);
        if (settled) scroll.settled_ms.push_back(*settled);
    }
    return scroll;
}

struct Editing {
    std::vector<double> caret_ms, typed_ms;
    std::vector<double> shown_ms;  // until the screen first changed (the editor's window drawn)
    int missed = 0;  // editors whose caret was never seen
};

// The windows of the program that were not there before.
inline std::vector<ShownWindow> new_windows(ScreenDriver& screen, pid_t pid, const std::set<unsigned long>& before) {
    std::vector<ShownWindow> found;
    for (auto& window : screen.windows_of(pid)) {
        if (!before.contains(window.id)) found.push_back(window);
    }
    return found;
}

// Opens an editor with the key (after `prepare`, which puts the keyboard where the key belongs), until its caret
// stands drawn; then types `characters` characters into it, each until drawn; then closes it. `rounds` times.
inline Editing editors(ScreenDriver& screen, pid_t pid, unsigned long keysym, unsigned modifiers, int rounds,
                       int characters, const std::function<void()>& prepare,
                       const std::function<void()>& close_in_place = {}) {
    Editing editing;
    for (int round = 0; round < rounds; ++round) {
        prepare();
        std::set<unsigned long> before_ids;
        for (auto& window : screen.windows_of(pid)) before_ids.insert(window.id);
        Screenshot before;
        screen.grab_fast(before);
        Box all = whole(before);
        auto start = Clock::now();
        screen.key(keysym, modifiers);
        auto recording = record(screen, start, before, until_caret_blinks(all));
        auto caret = caret_of(recording, all);
        if (auto shown = recording.first_change(all)) editing.shown_ms.push_back(*shown);
        if (!caret) {
            ++editing.missed;
            // Where a folder is named for them, the last pictures of an editor whose caret was not found.
            if (const char* folder = std::getenv("VANTOR_FELT_PICTURES")) {
                auto& frames = recording.frames;
                for (std::size_t i = frames.size() > 4 ? frames.size() - 4 : 0; i < frames.size(); ++i) {
                    frames[i].shot.save_png(std::string(folder) + "/caret-" + std::to_string(pid) + "-" +
                                            std::to_string(round) + "-" + std::to_string(i) + ".png");
                }
                std::fprintf(stderr, "no caret: %zu pictures, the last at %.0f ms\n", frames.size(), frames.back().ms);
            }
        } else {
            editing.caret_ms.push_back(caret->ready_ms);
            Box bar = caret->bar;
            for (int c = 0; c < characters; ++c) {
                Screenshot now;
                screen.grab_fast(now);
                auto typed_start = Clock::now();
                screen.key(XK_x);
                Box near{bar.x - 4, bar.y - 4, 60, bar.height + 8};
                auto typed = record(screen, typed_start, now, {near, 2000ms, 2000ms, [&](const Recording& r) {
                                                                  return typed_drawn(r, bar).has_value();
                                                              }});
                if (auto at = typed_drawn(typed, bar)) editing.typed_ms.push_back(*at);
                // The caret's new place, once it blinks there.
                Screenshot again;
                screen.grab_fast(again);
                auto blink = record(screen, Clock::now(), again, until_caret_blinks(near));
                auto moved = caret_of(blink, near);
                if (!moved) break;
                bar = moved->bar;
            }
        }
        // A typed draft is kept: the question whether to save it is answered with its default button.
        auto opened = new_windows(screen, pid, before_ids);
        if (opened.empty() && close_in_place) close_in_place();
        for (auto& window : opened) screen.ask_to_close(window.id);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (wait_until([&] { return new_windows(screen, pid, before_ids).empty(); }, 3s)) break;
            for (auto& window : new_windows(screen, pid, before_ids)) {
                if (!window.transient) continue;
                screen.focus(window.id);
                screen.key(XK_Return);
            }
        }
    }
    return editing;
}

// Starts the program `rounds` times, each from its start until the box shows what it finally shows (for 1.5 s).
inline Steps warm_starts(ScreenDriver& screen, const Box& box, int rounds, const std::function<pid_t()>& start,
                         const std::function<void(pid_t)>& end) {
    Steps steps;
    for (int round = 0; round < rounds; ++round) {
        Screenshot before;
        screen.grab_fast(before);
        auto started = Clock::now();
        pid_t pid = start();
        if (!pid) break;
        steps.add(record(screen, started, before, {box, 1500ms, 30s, {}}), box);
        end(pid);
    }
    return steps;
}

// What bench_felt measures of each program.
struct Figures {
    std::vector<double> click, scroll_first, scroll_settled, new_caret, reply_caret, typed, warm;
    // Where the time goes: until the reader first changed, an editor's window was first drawn, a start first drew.
    std::vector<double> click_first, new_shown, reply_shown, warm_first;
    Idle idle;
    TreeMemory memory;
    int missed_carets = 0;
    std::size_t idle_requests = 0;  // calls to the test server while idle (a refresh tick)
};

inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// The measurements every program goes through, once the program shows its rows and is still.
inline void measure(ScreenDriver& screen, pid_t pid, const Layout& layout, std::chrono::seconds idle, Figures& figures,
                    const std::function<void()>& to_top_row, const std::function<std::size_t()>& requests) {
    // For work on the editors' figures alone.
    if (!std::getenv("VANTOR_FELT_EDITORS_ONLY")) {
        auto calls = requests();
        figures.idle = idle_for(screen, pid, layout.window.box, idle);
        figures.idle_requests = requests() - calls;
        figures.memory = tree_memory(pid);
        // For work on memory: where a folder is named for them, each process's memory map at that moment.
        if (const char* folder = std::getenv("VANTOR_FELT_SMAPS")) {
            for (pid_t process : process_tree(pid)) {
                std::ofstream(std::string(folder) + "/smaps-" + std::to_string(process))
                    << file_text("/proc/" + std::to_string(process) + "/smaps");
            }
        }
        // For work on the idle figure alone.
        if (std::getenv("VANTOR_FELT_IDLE_ONLY")) return;
        auto clicked = clicks(screen, layout, 8);
        figures.click = clicked.done_ms;
        figures.click_first = clicked.first_ms;
        auto wheel = scroll(screen, layout, 25);
        figures.scroll_first = wheel.first_frame_ms;
        figures.scroll_settled = wheel.settled_ms;
    }
    auto to_main = [&] { screen.focus(layout.window.id); };
    auto reply = editors(screen, pid, XK_r, layout.reply_modifiers, 3, 3, [&] {
        to_main();
        to_top_row();
    }, layout.close_in_place);
    figures.reply_caret = reply.caret_ms;
    figures.typed = reply.typed_ms;
    figures.reply_shown = reply.shown_ms;
    auto fresh = editors(screen, pid, XK_n, ScreenDriver::control, 3, 0, to_main, layout.close_in_place);
    figures.new_caret = fresh.caret_ms;
    figures.new_shown = fresh.shown_ms;
    figures.missed_carets = reply.missed + fresh.missed;
}

}  // namespace bench::felt
