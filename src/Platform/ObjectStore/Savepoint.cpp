#include "Savepoint.h"

namespace vantor::os {

namespace {
// One name serves nested savepoints too: RELEASE and ROLLBACK TO act on the innermost of that name, which
// is the one a scope ends. A fixed text lets the connection keep the statements prepared.
constexpr const char* savepoint_sql = "SAVEPOINT vantor_unit";
constexpr const char* release_sql = "RELEASE vantor_unit";
constexpr const char* rollback_sql = "ROLLBACK TO vantor_unit";

void run(Connection& connection, const char* sql) { connection.prepare(sql).run(); }
}  // namespace

Savepoint::Savepoint(Transaction& transaction) : transaction_(transaction) {
    transaction_.require_writable();
    transaction_.flush();
    run(transaction_.connection_, savepoint_sql);
    inserted_mark_ = transaction_.inserted_.size();
    changed_mark_ = transaction_.changed_.size();
    after_commit_mark_ = transaction_.after_commit_.size();
    after_rollback_mark_ = transaction_.after_rollback_.size();
    changed_rows_ = transaction_.changed_rows_;
    deleted_rows_ = transaction_.deleted_rows_;
    bulk_updated_rows_ = transaction_.bulk_updated_rows_;
}

Savepoint::~Savepoint() {
    if (!open_) return;
    try {
        rollback();
    } catch (...) {
        // The transaction itself fails then; nothing more can be undone here.
    }
}

void Savepoint::release() {
    if (!open_) return;
    transaction_.flush();
    run(transaction_.connection_, release_sql);
    open_ = false;
}

void Savepoint::rollback() {
    if (!open_) return;
    open_ = false;
    auto& t = transaction_;
    // Pending values are thrown away: every held record is read again below.
    for (auto& record : t.dirty_) {
        record->dirty_ = false;
        record->dirty_slots_.clear();
    }
    t.dirty_.clear();
    // Records created since and never written simply never reach the file.
    for (auto& [table, records] : t.unwritten_) {
        for (auto& record : records) {
            record->unwritten_ = false;
            record->dirty_ = false;
            record->dirty_slots_.clear();
        }
    }
    t.unwritten_.clear();
    t.pending_links_.clear();
    t.pending_tables_.clear();
    // SQLite ended the whole transaction: there is nothing left to undo here, and the transaction fails.
    if (t.connection_.transaction_lost()) return;
    run(t.connection_, rollback_sql);
    run(t.connection_, release_sql);

    for (std::size_t i = changed_mark_; i < t.changed_.size(); ++i) t.changed_[i]->changed_ = false;
    t.changed_.resize(changed_mark_);
    t.inserted_.resize(inserted_mark_);
    t.after_commit_.resize(after_commit_mark_);
    t.run_after_rollback(after_rollback_mark_);
    t.changed_rows_ = std::move(changed_rows_);
    t.deleted_rows_ = std::move(deleted_rows_);
    t.bulk_updated_rows_ = std::move(bulk_updated_rows_);
    t.forget_all_many();

    t.objects_.erase_if([&](const TableDescription& table, std::int64_t row, RowRegistry::Entry& entry) {
        auto record = entry.strong ? entry.strong : entry.weak.lock();
        if (!record) return true;
        auto s = t.read_row(table, row);
        if (!s) {
            // Created after the savepoint: it no longer exists.
            record->deleted_ = true;
            return true;
        }
        Transaction::read_values(*record, table, *s, 2);
        record->deleted_ = false;
        record->deleting_ = false;
        return false;
    });
}

}  // namespace vantor::os
