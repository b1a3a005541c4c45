#pragma once
#include <memory>
#include <vector>

#include "Platform/ObjectStore/Model.h"
#include "Platform/ObjectStore/Schema.h"

namespace vantor {

// The entity model "Vantor" of the store file, built once and shared by every connection.
const std::shared_ptr<const os::Model>& vantor_model();

// The steps from each earlier schema version to the current one.
std::vector<os::Migration> vantor_migrations();

// 2: messages keep the header order of their To and Cc addresses (toOrder, ccOrder; new columns, no step).
// 3: contacts keep their mail and full name folded (foldedMail, foldedFullName), filled for stored contacts.
// 4: accounts add their default signature (useSignature 1), also those stored before, which nothing had turned on.
inline constexpr int vantor_model_version = 4;

}  // namespace vantor
