#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LayerValue.h"

namespace vantor::layers {

// The clock animations run on, in seconds. Steady time by default (the same base as GDK's frame clock);
// tests install a fake.
class AnimationClock {
public:
    static double now();
    static void set_source(std::function<double()> source);  // empty restores the steady clock
};

// A cubic Bézier easing from (0,0) to (1,1), as the timing functions of the animation framework.
class TimingFunction {
public:
    TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction ease_in() { return {0.42, 0, 1, 1}; }
    static TimingFunction ease_out() { return {0, 0, 0.58, 1}; }
    static TimingFunction ease_in_ease_out() { return {0.42, 0, 0.58, 1}; }
    static TimingFunction default_timing() { return {0.25, 0.1, 0.25, 1}; }
    // The eased progress for a linear progress x in 0...1.
    double apply(double x) const;

private:
    double x1_, y1_, x2_, y2_;
};

struct CompletionGroup;

// A basic animation of one property from a value to a value. An absent from starts at the value presented
// when the animation is added; an absent to ends at the layer's model value.
struct Animation {
    std::string key_path;
    std::optional<LayerValue> from;
    std::optional<LayerValue> to;
    double duration = 0.25;
    double begin_time = 0;  // seconds after the moment the animation is added
    TimingFunction timing = TimingFunction::default_timing();
    std::function<void(bool finished)> did_stop;

    // Set when the animation is added to a layer.
    double start = 0;
    std::vector<std::shared_ptr<CompletionGroup>> groups;

    double progress_at(double time) const;
    bool finished_at(double time) const { return time >= start + duration; }
};

}  // namespace vantor::layers
