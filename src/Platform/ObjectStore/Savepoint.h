#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "Context.h"

namespace vantor::os {

// A savepoint inside a write transaction: one unit of work (one message of a batch) that either lands whole
// or not at all while the rest of the transaction goes on. Rolls back when it goes out of scope unreleased.
// Rolling back undoes the rows written since, reloads the values of the records the transaction holds,
// forgets records created since, drops the after-commit work queued since and runs the rollback work queued
// since.
class Savepoint {
public:
    explicit Savepoint(Transaction& transaction);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    // Keeps the work: it commits with the transaction.
    void release();
    // Undoes the work; the transaction stays usable.
    void rollback();

private:
    Transaction& transaction_;
    bool open_ = true;
    std::size_t inserted_mark_ = 0;
    std::size_t changed_mark_ = 0;
    std::size_t after_commit_mark_ = 0;
    std::size_t after_rollback_mark_ = 0;
    std::map<const TableDescription*, std::set<std::int64_t>> changed_rows_;
    std::map<const TableDescription*, std::set<std::int64_t>> deleted_rows_;
    std::map<const TableDescription*, std::set<std::int64_t>> bulk_updated_rows_;
};

}  // namespace vantor::os
