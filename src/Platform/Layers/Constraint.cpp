/*
 * Computes sublayer frames from their constraints. For each layout pass a fresh Solver walks the
 * sublayers, places the siblings a layer depends on first, gathers the resulting values into one
 * Axis per direction and lets each Axis work out origin and length. The new frame is written
 * before the layer counts as placed, so dependants read the final geometry.
 */
#include "Constraint.h"

#include <optional>
#include <unordered_map>

#include "Layer.h"

namespace vantor::layers {

namespace {

double attribute_of(const Rect& r, ConstraintAttribute attribute) {
    switch (attribute) {
        case ConstraintAttribute::min_x: return r.min_x();
        case ConstraintAttribute::mid_x: return r.mid_x();
        case ConstraintAttribute::max_x: return r.max_x();
        case ConstraintAttribute::width: return r.size.width;
        case ConstraintAttribute::min_y: return r.min_y();
        case ConstraintAttribute::mid_y: return r.mid_y();
        case ConstraintAttribute::max_y: return r.max_y();
        case ConstraintAttribute::height: return r.size.height;
    }
    return 0;
}

// The constrained values of one axis: leading, middle, trailing edge and size.
struct Axis {
    std::optional<double> min, mid, max, size;

    // Resolves the axis against the current origin and length.
    void solve(double& origin, double& length) const {
        // With min 10 and max 110 the length is 100; with min 10 and mid 60 it is 2 * 50 = 100. If
        // a size is given as well, it decides the length and max is ignored when min is present.
        if (size) {
            length = *size;
        } else if (min && max) {
            length = *max - *min;
        } else if (min && mid) {
            length = 2 * (*mid - *min);
        } else if (mid && max) {
            length = 2 * (*max - *mid);
        }
        // Edges that cross, such as min 50 and max 30, give length 0 instead of a negative size.
        if (length < 0) length = 0;
        // The origin needs the final length: max 100 with length 40 gives origin 60, and mid 100
        // gives 80.
        if (min) {
            origin = *min;
        } else if (max) {
            origin = *max - length;
        } else if (mid) {
            origin = *mid - length / 2;
        }
    }
};

class Solver {
public:
    explicit Solver(Layer& superlayer) : superlayer_(superlayer) {}

    void run() {
        for (auto& child : superlayer_.sublayers()) place(child.get());
    }

private:
    // pending must stay the first enumerator: states_[layer] creates a missing entry with value
    // zero, which has to mean not yet visited.
    enum class State { pending, placing, placed };

    Layer* sibling(const std::string& name) {
        // With duplicate names the first in sublayer order is used.
        for (auto& child : superlayer_.sublayers()) {
            if (child->name() == name) return child.get();
        }
        return nullptr;
    }

    void place(Layer* layer) {
        auto& state = states_[layer];
        if (state != State::pending) return;  // placed, or in a cycle: its current frame is read
        // Set before the recursion below. If A and B refer to each other, placing A places B from
        // A's old frame, and A then uses B's new one.
        state = State::placing;
        if (layer->constraints().empty()) {
            states_[layer] = State::placed;
            return;
        }
        Rect super_bounds = superlayer_.bounds();
        Axis x, y;
        for (auto& constraint : layer->constraints()) {
            Rect source;
            if (constraint->source_name() == "superlayer") {
                source = super_bounds;
            } else if (Layer* other = sibling(constraint->source_name()); other && other != layer) {
                place(other);
                source = other->frame();
            } else {
                continue;  // no such layer: the constraint has no effect
            }
            // A source width of 200 with scale 0.5 and offset 10 gives 110. When two constraints
            // set the same attribute, the later one in the list wins.
            double value = attribute_of(source, constraint->source_attribute()) * constraint->scale() + constraint->offset();
            switch (constraint->attribute()) {
                case ConstraintAttribute::min_x: x.min = value; break;
                case ConstraintAttribute::mid_x: x.mid = value; break;
                case ConstraintAttribute::max_x: x.max = value; break;
                case ConstraintAttribute::width: x.size = value; break;
                case ConstraintAttribute::min_y: y.min = value; break;
                case ConstraintAttribute::mid_y: y.mid = value; break;
                case ConstraintAttribute::max_y: y.max = value; break;
                case ConstraintAttribute::height: y.size = value; break;
            }
        }
        // Starting from the current frame keeps the origin or length of an axis that its
        // constraints leave open.
        Rect frame = layer->frame();
        x.solve(frame.origin.x, frame.size.width);
        y.solve(frame.origin.y, frame.size.height);
        if (frame != layer->frame()) layer->set_frame(frame);
        states_[layer] = State::placed;
    }

    Layer& superlayer_;
    std::unordered_map<Layer*, State> states_;
};

}  // namespace

void ConstraintLayoutManager::layout_sublayers(Layer& layer) { Solver(layer).run(); }

}  // namespace vantor::layers
