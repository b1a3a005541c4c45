#pragma once
#include <stdexcept>
#include <string>

namespace vantor::os {

// A failure of the object store: SQLite's own result codes, or one of ours for misuse of the layer.
class StoreError : public std::runtime_error {
public:
    // Our codes sit above SQLite's range so the two never meet.
    static constexpr int unknown_key = 1001;       // a key path that the model does not have
    static constexpr int wrong_type = 1002;        // a value of the wrong type for an attribute
    static constexpr int delete_denied = 1003;     // a deny rule stopped a deletion
    static constexpr int outside_context = 1004;   // a record used after its transaction ended
    static constexpr int read_only = 1005;         // a write through a read-only context
    static constexpr int newer_store = 1006;       // the file was written by a newer schema version
    static constexpr int closed = 1007;            // the store has been closed
    static constexpr int invalid_model = 1008;     // the entity model contradicts itself
    static constexpr int transaction_lost = 1009;  // SQLite rolled the whole transaction back after an error

    StoreError(int code, std::string text) : std::runtime_error(std::move(text)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace vantor::os
