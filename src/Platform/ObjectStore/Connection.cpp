#include "Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "Fold.h"
#include "StoreError.h"

namespace vantor::os {

namespace {
void fold_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int size = sqlite3_value_bytes(argv[0]);
    std::string folded = fold_text(std::string_view(text ? text : "", static_cast<std::size_t>(size)));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// SQLite's memory statistics take a process-wide lock on every allocation and free; nothing reads them.
// A statement journal (the undo pages of a savepoint: one per message of a stored batch) stays in memory.
// It holds only the pages that existed before and that one statement or savepoint changes: about 30 for a
// message, more when deleting a record clears the links of many others. Spilling to a temporary file
// instead makes the rest of a batch write every savepoint's pages to that file; and SQLite 3.40 fails a
// journal that outgrows a spill threshold above 128 KiB with SQLITE_FULL. Only possible before SQLite's
// first use: later it refuses, harmlessly.
constexpr int statement_journal_memory = -1;
void configure_sqlite_once() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, statement_journal_memory);
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)configured;
}
}  // namespace

Statement::Statement(Statement&& other) noexcept : owner_(other.owner_), stmt_(other.stmt_), cached_(other.cached_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (cached_) {
        owner_->give_back(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

void Statement::bind(int index, const Value& value) {
    struct Visitor {
        Statement& s;
        int i;
        void operator()(std::monostate) const { s.bind_null(i); }
        void operator()(std::int64_t v) const { s.bind_int(i, v); }
        void operator()(std::uint64_t v) const { s.bind_int(i, static_cast<std::int64_t>(v)); }
        void operator()(double v) const { s.bind_double(i, v); }
        void operator()(const std::string& v) const { s.bind_text(i, v); }
        void operator()(const Blob& v) const { s.bind_blob(i, v); }
        void operator()(Date v) const { s.bind_int(i, date_to_micros(v)); }
        void operator()(const ObjectID& v) const { s.bind_int(i, v.row); }
    };
    value.visit(Visitor{*this, index});
}

void Statement::bind_null(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::bind_int(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::bind_double(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Statement::bind_text(int index, std::string_view value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}
void Statement::bind_text_kept(int index, std::string_view value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
}
void Statement::bind_blob_kept(int index, const Blob& value) {
    sqlite3_bind_blob(stmt_, index, value.empty() ? "" : static_cast<const void*>(value.data()),
                      static_cast<int>(value.size()), SQLITE_STATIC);
}
void Statement::bind_blob(int index, const Blob& value) {
    // A zero-length blob stays a blob, not a null.
    sqlite3_bind_blob(stmt_, index, value.empty() ? "" : static_cast<const void*>(value.data()),
                      static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

bool Statement::step() {
    owner_->require_transaction_intact();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    owner_->fail(rc, sqlite3_sql(stmt_));
}

void Statement::run() {
    while (step()) {
    }
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::column_text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}
Blob Statement::column_blob(int column) const {
    auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? Blob(data, data + size) : Blob();
}

Connection::Connection(const std::filesystem::path& file, Mode mode) : file_(file) {
    configure_sqlite_once();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::read_write) {
        flags |= SQLITE_OPEN_CREATE;
        // The store holds the user's mail: a new file is the owner's alone, and SQLite gives its "-wal" and
        // "-shm" files the same mode.
        if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    }
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError(rc, "cannot open " + file.string() + ": " + text);
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_create_function_v2(db_, "vantor_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               fold_function, nullptr, nullptr, nullptr);
    try {
        execute("PRAGMA foreign_keys = ON; PRAGMA case_sensitive_like = ON;");
        if (mode == Mode::read_write) {
            // No temp_store = MEMORY here: a sort or temporary table beyond the page cache goes to SQLite's
            // temporary files (unlinked as soon as made). Statement journals stay in memory, as set above.
            // A refresh changes the same index pages batch after batch. Copying the log into the file every
            // 4,000 pages (16 MB) instead of SQLite's 1,000 writes such a page to the file once for more batches.
            execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 4000;");
        } else {
            // Sorts stay in memory instead of spilling to temporary files.
            execute("PRAGMA query_only = ON; PRAGMA temp_store = MEMORY;");
        }
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() {
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    if (db_) sqlite3_close_v2(db_);
}

void Connection::fail(int code, const std::string& what) {
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // Some errors end the whole transaction on SQLite's side: remember it, and say so.
    if (transaction_open_ && db_ && !in_transaction()) {
        transaction_lost_ = true;
        text += "; the transaction was rolled back";
    }
    throw StoreError(code, text + " (" + what + ")");
}

void Connection::require_transaction_intact() const {
    if (transaction_lost_)
        throw StoreError(StoreError::transaction_lost, "the transaction was rolled back after an earlier error");
}

Statement Connection::prepare(const std::string& sql) {
    ++prepared_;
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.borrowed) {
        it->second.borrowed = true;
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        return Statement(this, it->second.stmt, true);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc, sql);
    if (it != cache_.end()) return Statement(this, stmt, false);  // nested use of a borrowed one

    if (cache_.size() >= cache_limit) {
        // Drop the least recently used statement that is not borrowed.
        for (auto victim = lru_.rbegin(); victim != lru_.rend(); ++victim) {
            auto found = cache_.find(*victim);
            if (found != cache_.end() && !found->second.borrowed) {
                entry_of_.erase(found->second.stmt);
                sqlite3_finalize(found->second.stmt);
                lru_.erase(std::next(victim).base());
                cache_.erase(found);
                break;
            }
        }
    }
    lru_.push_front(sql);
    auto& entry = cache_[sql];
    entry = Entry{stmt, true, lru_.begin()};
    entry_of_[stmt] = &entry;
    return Statement(this, stmt, true);
}

void Connection::give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto it = entry_of_.find(stmt);
    if (it == entry_of_.end()) {
        sqlite3_finalize(stmt);
        return;
    }
    it->second->borrowed = false;
}

void Connection::execute(const std::string& sql) {
    require_transaction_intact();
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, sql);
}

std::int64_t Connection::last_insert_row() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::user_version() {
    auto s = prepare("PRAGMA user_version");
    return s.step() ? s.column_int(0) : 0;
}

void Connection::set_user_version(std::int64_t version) {
    execute("PRAGMA user_version = " + std::to_string(version));
}

SqlReadTogether::SqlReadTogether(Connection& connection) : connection_(connection) {
    if (!sqlite3_get_autocommit(connection_.handle())) return;
    connection_.execute("BEGIN");
    began_ = true;
}

SqlReadTogether::~SqlReadTogether() {
    if (!began_ || sqlite3_get_autocommit(connection_.handle())) return;
    // Only reads ran: ending it cannot lose anything, and it must not stay open.
    if (sqlite3_exec(connection_.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

SqlTransaction::SqlTransaction(Connection& connection) : connection_(connection) {
    connection_.execute("BEGIN IMMEDIATE");
    connection_.transaction_open_ = true;
    connection_.transaction_lost_ = false;
}

SqlTransaction::~SqlTransaction() {
    if (done_) return;
    bool lost = connection_.transaction_lost_;
    connection_.transaction_open_ = false;
    connection_.transaction_lost_ = false;
    if (lost) return;  // SQLite already rolled it back
    try {
        connection_.execute("ROLLBACK");
    } catch (...) {
        // The connection rolled back on its own (an I/O error ends the transaction); nothing is left to undo.
    }
}

void SqlTransaction::commit() {
    connection_.execute("COMMIT");
    connection_.transaction_open_ = false;
    done_ = true;
}

}  // namespace vantor::os
