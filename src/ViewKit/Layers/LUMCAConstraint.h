#pragma once
#include <optional>
#include <string>

#include "Platform/Layers/Constraint.h"

namespace vantor {

// A constraint with an identifier, so a view can find it again and change its scale or offset.
class LUMCAConstraint : public layers::Constraint {
public:
    LUMCAConstraint(layers::ConstraintAttribute attribute, std::string source_name, layers::ConstraintAttribute source_attribute,
                    double scale = 1.0, double offset = 0.0, std::optional<std::string> identifier = std::nullopt)
        : Constraint(attribute, std::move(source_name), source_attribute, scale, offset), ca_identifier(std::move(identifier)) {}

    std::optional<std::string> ca_identifier;

    // The same constraint with a new scale and/or offset (absent ones are kept).
    std::shared_ptr<LUMCAConstraint> copy_with(std::optional<double> scale, std::optional<double> offset) const {
        return std::make_shared<LUMCAConstraint>(attribute(), source_name(), source_attribute(), scale.value_or(this->scale()),
                                                 offset.value_or(this->offset()), ca_identifier);
    }
};

}  // namespace vantor
