#include "Animation.h"

#include <chrono>
#include <cmath>

#include "Platform/Foundation/SharedObjects.h"

namespace vantor::layers {

namespace {
// The clock a test sets in place of the steady clock (main thread).
struct ClockSource {
    std::function<double()> source;
};

std::function<double()>& clock_source() { return shared_object<ClockSource>().source; }
}  // namespace

double AnimationClock::now() {
    if (auto& source = clock_source()) return source();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AnimationClock::set_source(std::function<double()> source) { clock_source() = std::move(source); }

double TimingFunction::apply(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (x1_ == y1_ && x2_ == y2_) return x;  // linear
    auto bezier = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Solve bezier_x(t) = x by bisection (monotonic in t for control x in 0...1), then read y.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        double v = bezier(x1_, x2_, t);
        if (std::abs(v - x) < 1e-7) break;
        (v < x ? lo : hi) = t;
    }
    return bezier(y1_, y2_, t);
}

double Animation::progress_at(double time) const {
    if (duration <= 0) return time >= start ? 1 : 0;
    double linear = (time - start) / duration;
    return timing.apply(std::clamp(linear, 0.0, 1.0));
}

}  // namespace vantor::layers
