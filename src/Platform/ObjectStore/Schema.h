#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Connection.h"
#include "Model.h"

namespace vantor::os {

// A step that brings a store file written with an older schema version up to to_version. Steps run in
// version order inside one transaction, before the tables are completed from the model.
struct Migration {
    std::int64_t to_version = 0;
    std::function<void(Connection&)> apply;
};

// Creates the schema of a new file, or migrates an older one: the registered steps, then every table,
// column, join table and index the model has and the file lacks. PRAGMA user_version records the version.
// Throws StoreError (newer_store for a file from a later version); on failure the file is left as it was.
void prepare_schema(Connection& connection, const Model& model, const std::vector<Migration>& migrations);

}  // namespace vantor::os
