#pragma once
// Times what the screen shows from outside the program that draws it: the screen is polled through MIT-SHM every
// millisecond or so from a moment (an input sent), each picture that differs from the one before is kept with
// its time, and the times are read from those pictures afterwards: when a part of the screen first changed, when
// it first showed what it finally showed, when a blinking caret first stood in its place.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "ScreenDriver.h"

namespace bench {

using vantor::test::Box;
using vantor::test::ScreenDriver;
using vantor::test::Screenshot;
using Clock = std::chrono::steady_clock;

inline bool same_box(const Screenshot& a, const Screenshot& b, const Box& box) {
    if (a.width != b.width || a.height != b.height) return false;
    int x0 = std::max(box.x, 0), x1 = std::min(box.x + box.width, a.width);
    if (x1 <= x0) return true;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, a.height); ++y) {
        if (std::memcmp(&a.pixels[size_t(y) * a.width + x0], &b.pixels[size_t(y) * b.width + x0],
                        size_t(x1 - x0) * sizeof(uint32_t)) != 0)
            return false;
    }
    return true;
}

inline Box whole(const Screenshot& s) { return {0, 0, s.width, s.height}; }

struct Frame {
    double ms = 0;  // after the start; the picture taken just before it has 0
    Screenshot shot;
};

struct Recording {
    std::vector<Frame> frames;  // the first is the screen at the start

    // When the box first showed a picture other than its first.
    std::optional<double> first_change(const Box& box) const {
        for (auto& frame : frames) {
            if (!same_box(frame.shot, frames.front().shot, box)) return frame.ms;
        }
        return std::nullopt;
    }
    // When the box first showed the picture it showed at the end, and kept it (nearly: a share of pixels up to
    // `tolerance` may differ, as a caret's blink does).
    std::optional<double> settled(const Box& box, double tolerance = 0) const {
        if (frames.size() < 2) return std::nullopt;
        const auto& last = frames.back().shot;
        std::size_t first = frames.size() - 1;
        while (first > 0 && (tolerance > 0 ? frames[first - 1].shot.difference(last, box) <= tolerance
                                           : same_box(frames[first - 1].shot, last, box)))
            --first;
        if (first == 0) return std::nullopt;
        return frames[first].ms;
    }
};

struct RecordRules {
    Box watch;                                   // changes elsewhere are not kept
    std::chrono::milliseconds quiet{500};        // ends once the box has not changed for so long after a change
    std::chrono::milliseconds limit{5000};       // ends then whatever happens
    std::function<bool(const Recording&)> done;  // ends when it says so (asked at each kept picture)
};

// Polls the screen from `start` (the picture `before` taken just before it) until the rules end it.
inline Recording record(ScreenDriver& screen, Clock::time_point start, Screenshot before, const RecordRules& rules) {
    Recording recording;
    recording.frames.push_back({0, std::move(before)});
    Screenshot now;
    std::optional<Clock::time_point> last_change;
    while (true) {
        screen.grab_fast(now);
        auto at = Clock::now();
        if (!same_box(now, recording.frames.back().shot, rules.watch)) {
            recording.frames.push_back({std::chrono::duration<double, std::milli>(at - start).count(), now});
            last_change = at;
            if (rules.done && rules.done(recording)) break;
        }
        if (last_change && at - *last_change >= rules.quiet) break;
        if (at - start >= rules.limit) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return recording;
}

// A caret: a bar at most 3 pixels wide and 8 to 40 tall, found as the only change between two pictures (a blink).
inline std::optional<Box> blink_between(const Screenshot& a, const Screenshot& b, const Box& within) {
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = std::max(within.y, 0); y < std::min(within.y + within.height, a.height); ++y) {
        for (int x = std::max(within.x, 0); x < std::min(within.x + within.width, a.width); ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return std::nullopt;
    int width = x1 - x0 + 1, height = y1 - y0 + 1;
    if (width > 3 || height < 8 || height > 40) return std::nullopt;
    return Box{x0, y0, width, height};
}

inline double darkness(const Screenshot& s, const Box& box) {
    double sum = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            uint32_t p = s.at(x, y);
            sum += 765 - int(p >> 16 & 0xff) - int(p >> 8 & 0xff) - int(p & 0xff);
        }
    }
    return sum;
}

struct Caret {
    Box bar;          // where it stands
    double ready_ms;  // when it first stood there drawn in full
    Screenshot on;    // a picture with it drawn
};

// The caret that blinks in the box at the end of the recording, and when it first stood there drawn in full (a
// caret that fades takes its darkest picture as drawn in full).
inline std::optional<Caret> caret_of(const Recording& recording, const Box& within) {
    auto& frames = recording.frames;
    for (std::size_t i = frames.size(); i-- > 2;) {
        auto bar = blink_between(frames[i - 1].shot, frames[i].shot, within);
        if (!bar) continue;
        // The pictures whose surroundings of the bar are those of the end: the caret in its last place.
        Box around{bar->x - 3, bar->y - 3, bar->width + 6, bar->height + 6};
        auto surroundings_as_at_end = [&](const Screenshot& s) {
            const auto& last = frames.back().shot;
            return same_box(s, last, {around.x, around.y, around.width, 3}) &&
                   same_box(s, last, {around.x, bar->y + bar->height, around.width, 3}) &&
                   same_box(s, last, {around.x, bar->y, 3, bar->height}) &&
                   same_box(s, last, {bar->x + bar->width, bar->y, 3, bar->height});
        };
        const Screenshot* on = nullptr;
        for (auto& frame : frames) {
            if (surroundings_as_at_end(frame.shot) && (!on || darkness(frame.shot, *bar) > darkness(*on, *bar)))
                on = &frame.shot;
        }
        for (auto& frame : frames) {
            if (same_box(frame.shot, *on, around)) return Caret{*bar, frame.ms, *on};
        }
    }
    return std::nullopt;
}

// Records until a caret has blinked in the box (or the limit passes).
inline RecordRules until_caret_blinks(const Box& within, std::chrono::milliseconds limit = std::chrono::milliseconds(4000)) {
    RecordRules rules;
    rules.watch = within;
    rules.quiet = limit;
    rules.limit = limit;
    rules.done = [within](const Recording& r) {
        auto n = r.frames.size();
        // Two blinks in a row at the same place: the caret, not a page still drawing a thin line.
        if (n < 4) return false;
        auto one = blink_between(r.frames[n - 2].shot, r.frames[n - 1].shot, within);
        auto two = blink_between(r.frames[n - 3].shot, r.frames[n - 2].shot, within);
        return one && two && one->x == two->x && one->y == two->y;
    };
    return rules;
}

// The first picture in which something changed near the caret, besides the caret itself: a typed character drawn.
inline std::optional<double> typed_drawn(const Recording& recording, const Box& bar) {
    const auto& before = recording.frames.front().shot;
    Box near{bar.x - 2, bar.y - 2, 40, bar.height + 4};
    for (auto& frame : recording.frames) {
        int changed = 0;
        for (int y = near.y; y < near.y + near.height; ++y) {
            for (int x = near.x; x < near.x + near.width; ++x) {
                bool caret = x >= bar.x - 1 && x < bar.x + bar.width + 1;
                changed += !caret && frame.shot.at(x, y) != before.at(x, y);
            }
        }
        if (changed >= 5) return frame.ms;
    }
    return std::nullopt;
}

}  // namespace bench
