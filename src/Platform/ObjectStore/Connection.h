#pragma once
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantor::os {

class Connection;

// A prepared statement borrowed from its connection's cache; reset and unbound when it goes back.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    void bind(int index, const Value& value);  // 1-based; Value as the column stores it
    void bind_null(int index);
    void bind_int(int index, std::int64_t value);
    void bind_double(int index, double value);
    void bind_text(int index, std::string_view value);
    void bind_blob(int index, const Blob& value);
    // Without a copy: the caller keeps the bytes alive and unchanged until the statement goes back.
    void bind_text_kept(int index, std::string_view value);
    void bind_blob_kept(int index, const Blob& value);

    // Advances; true while a row is available. Throws StoreError on failure.
    bool step();
    // Runs to completion.
    void run();

    int column_count() const;
    bool column_is_null(int column) const;
    std::int64_t column_int(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    Blob column_blob(int column) const;

private:
    friend class Connection;
    Statement(Connection* owner, sqlite3_stmt* stmt, bool cached) : owner_(owner), stmt_(stmt), cached_(cached) {}
    Connection* owner_;
    sqlite3_stmt* stmt_;
    bool cached_;
};

// One SQLite connection with its prepared statements cached by SQL text, the folding function registered
// and foreign keys on. Used by one thread at a time.
class Connection {
public:
    enum class Mode { read_write, read_only };

    Connection(const std::filesystem::path& file, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Statements are cached; a statement already borrowed is prepared afresh for the nested use. Either way
    // it comes with every parameter null.
    Statement prepare(const std::string& sql);
    void execute(const std::string& sql);  // one or more statements without parameters
    std::int64_t last_insert_row() const;
    // How many statements were handed out so far (tests count the queries of a read with it).
    std::uint64_t statements_prepared() const { return prepared_; }
    int changes() const;
    bool in_transaction() const;
    // Some errors (a full disk, an I/O error, no memory) make SQLite roll the whole transaction back. The
    // connection then refuses every statement until the transaction ends, so that nothing written after
    // the error lands outside it, one statement at a time.
    bool transaction_lost() const { return transaction_lost_; }

    std::int64_t user_version();
    void set_user_version(std::int64_t version);

    sqlite3* handle() const { return db_; }
    const std::filesystem::path& file() const { return file_; }

    [[noreturn]] void fail(int code, const std::string& what);

    // SQL texts derived from the model, built once per connection (the model outlives the connection).
    template <class Build>
    const std::string& sql_text(const void* key, int variant, Build&& build) {
        auto [it, inserted] = texts_.try_emplace({key, variant});
        if (inserted) it->second = build();
        return it->second;
    }
    template <class Build>
    const std::string& sql_text(const std::string& key, Build&& build) {
        auto [it, inserted] = named_texts_.try_emplace(key);
        if (inserted) it->second = build();
        return it->second;
    }

    // What the query compiler learnt of this connection's requests, kept as long as the connection.
    std::shared_ptr<void>& query_shapes() { return query_shapes_; }

private:
    friend class Statement;
    friend class SqlTransaction;
    void give_back(sqlite3_stmt* stmt);
    void require_transaction_intact() const;

    sqlite3* db_ = nullptr;
    bool transaction_open_ = false;
    bool transaction_lost_ = false;
    std::filesystem::path file_;
    std::uint64_t prepared_ = 0;
    struct Entry {
        sqlite3_stmt* stmt;
        bool borrowed;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, Entry> cache_;
    // Each cached statement's entry, found by the statement when it goes back (entries never move).
    std::unordered_map<sqlite3_stmt*, Entry*> entry_of_;
    std::list<std::string> lru_;
    static constexpr std::size_t cache_limit = 256;
    struct TextKeyHash {
        std::size_t operator()(const std::pair<const void*, int>& k) const noexcept {
            return std::hash<const void*>()(k.first) * 31 + static_cast<std::size_t>(k.second);
        }
    };
    std::unordered_map<std::pair<const void*, int>, std::string, TextKeyHash> texts_;
    std::unordered_map<std::string, std::string> named_texts_;
    std::shared_ptr<void> query_shapes_;
};

// A read transaction for the reads made while it lives: they share one snapshot and the file lock is taken
// once rather than per statement. Nothing when a transaction is already open.
class SqlReadTogether {
public:
    explicit SqlReadTogether(Connection& connection);
    ~SqlReadTogether();
    SqlReadTogether(const SqlReadTogether&) = delete;
    SqlReadTogether& operator=(const SqlReadTogether&) = delete;

private:
    Connection& connection_;
    bool began_ = false;
};

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless commit() ran.
class SqlTransaction {
public:
    explicit SqlTransaction(Connection& connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace vantor::os
