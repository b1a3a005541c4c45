#pragma once
#include <memory>
#include <string>

namespace vantor::layers {

class Layer;

enum class ConstraintAttribute { min_x, mid_x, max_x, width, min_y, mid_y, max_y, height };

// attribute of the layer = source attribute of the layer named source_name × scale + offset.
// The source name "superlayer" means the layer's superlayer (its bounds); any other name is a sibling (its frame).
class Constraint {
public:
    Constraint(ConstraintAttribute attribute, std::string source_name, ConstraintAttribute source_attribute,
               double scale = 1.0, double offset = 0.0)
        : attribute_(attribute),
          source_name_(std::move(source_name)),
          source_attribute_(source_attribute),
          scale_(scale),
          offset_(offset) {}
    virtual ~Constraint() = default;

    ConstraintAttribute attribute() const { return attribute_; }
    const std::string& source_name() const { return source_name_; }
    ConstraintAttribute source_attribute() const { return source_attribute_; }
    double scale() const { return scale_; }
    double offset() const { return offset_; }

private:
    ConstraintAttribute attribute_;
    std::string source_name_;
    ConstraintAttribute source_attribute_;
    double scale_;
    double offset_;
};

using ConstraintPtr = std::shared_ptr<const Constraint>;

// Lays out a layer's sublayers.
class LayoutManager {
public:
    virtual ~LayoutManager() = default;
    virtual void layout_sublayers(Layer& layer) = 0;
};

// Places every sublayer from its constraints. Sublayers that refer to a sibling are placed after it;
// a cycle is broken by reading the sibling's current frame. Per axis: a size constraint wins, two position
// constraints give the size, one keeps the current size; attributes without constraints keep their value.
class ConstraintLayoutManager : public LayoutManager {
public:
    void layout_sublayers(Layer& layer) override;
};

}  // namespace vantor::layers
