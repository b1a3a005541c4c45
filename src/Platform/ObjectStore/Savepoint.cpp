#include "Savepoint.h"

#include <atomic>

#include "Codec.h"

namespace vantor::os {

namespace {
std::string next_savepoint_name() {
    static std::atomic<std::uint64_t> counter{0};
    return "vantor_sp_" + std::to_string(++counter);
}
}  // namespace

Savepoint::Savepoint(Transaction& transaction) : transaction_(transaction), name_(next_savepoint_name()) {
    transaction_.require_writable();
    transaction_.flush();
    transaction_.connection_.execute("SAVEPOINT " + name_);
    inserted_mark_ = transaction_.inserted_.size();
    changed_mark_ = transaction_.changed_.size();
    after_commit_mark_ = transaction_.after_commit_.size();
    changed_rows_ = transaction_.changed_rows_;
    deleted_rows_ = transaction_.deleted_rows_;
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
    transaction_.connection_.execute("RELEASE " + name_);
    open_ = false;
}

void Savepoint::rollback() {
    if (!open_) return;
    open_ = false;
    auto& t = transaction_;
    // Pending values are thrown away: every held record is read again below.
    for (auto& record : t.dirty_) {
        record->dirty_ = false;
        record->dirty_slots_.assign(record->dirty_slots_.size(), false);
    }
    t.dirty_.clear();
    t.connection_.execute("ROLLBACK TO " + name_ + "; RELEASE " + name_);

    for (std::size_t i = changed_mark_; i < t.changed_.size(); ++i) t.changed_[i]->changed_ = false;
    t.changed_.resize(changed_mark_);
    t.inserted_.resize(inserted_mark_);
    t.after_commit_.resize(after_commit_mark_);
    t.changed_rows_ = std::move(changed_rows_);
    t.deleted_rows_ = std::move(deleted_rows_);
    t.many_cache_.clear();

    for (auto it = t.objects_.begin(); it != t.objects_.end();) {
        auto record = it->second.strong ? it->second.strong : it->second.weak.lock();
        if (!record) {
            it = t.objects_.erase(it);
            continue;
        }
        const auto& table = *it->first.first;
        auto s = t.connection_.prepare(t.connection_.sql_text(&table, 1, [&] {
            return t.rows_sql(table) + " WHERE t0." + sql_name(id_column) + " = ?";
        }));
        s.bind_int(1, record->row_);
        if (!s.step()) {
            // Created after the savepoint: it no longer exists.
            record->deleted_ = true;
            it = t.objects_.erase(it);
            continue;
        }
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            record->values_[c] = decode_column(table.columns[c], s, 2 + static_cast<int>(c));
        record->deleted_ = false;
        record->deleting_ = false;
        ++it;
    }
}

}  // namespace vantor::os
