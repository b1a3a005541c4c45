#pragma once
// The order of a monitored list kept in memory: each row with the values it is sorted by, compared as SQLite
// orders them, so a changed row finds its place by binary search instead of the whole list being fetched.
#include <cstdint>
#include <string>
#include <vector>

#include "FetchRequest.h"
#include "Value.h"

namespace vantor::os {

class ListOrder {
public:
    explicit ListOrder(std::vector<bool> ascending = {}) : ascending_(std::move(ascending)) {}

    std::size_t width() const { return ascending_.size(); }
    const std::vector<std::int64_t>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }

    // Appends a row already in order (from the list's query).
    void append(std::int64_t row, const Value* keys);
    // Removes the row, found through its sort values when they did not change, else by a scan.
    bool remove(std::int64_t row, const Value* current_keys);
    // Inserts the row at its place.
    void insert(std::int64_t row, const Value* keys);

private:
    struct Key {
        std::int8_t kind = 0;  // SQLite's order of storage classes: null, number, text, blob
        bool real = false;
        std::int64_t integer = 0;
        double number = 0;
        std::string text;  // text and blob bytes; held by the key so removing a row frees them
    };
    std::vector<bool> ascending_;
    std::vector<std::int64_t> rows_;
    std::vector<Key> keys_;  // width() per row

    static Key key_of(const Value& value);
    static int compare(const Key& a, const Key& b);
    // Whether (keys a, row a) sorts before (keys b, row b); the query breaks ties by ascending row.
    bool before(const Key* a, std::int64_t row_a, const Key* b, std::int64_t row_b) const;
    std::size_t lower_bound(const Key* keys, std::int64_t row) const;
};

}  // namespace vantor::os
