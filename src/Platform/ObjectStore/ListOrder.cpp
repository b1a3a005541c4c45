/*
 * Keeps a sorted list as two parallel vectors, where the row at position i owns the width() keys
 * that start at i * width(). append takes the caller's order as given, while insert and remove
 * convert the values with key_of and find the place by binary search. That search holds only while
 * the stored keys are sorted by the same comparison, so a row whose sort values changed has to be
 * removed and inserted again.
 */
#include "ListOrder.h"

#include <algorithm>

namespace vantor::os {

ListOrder::Key ListOrder::key_of(const Value& value) {
    Key key;
    struct Visitor {
        Key& key;
        void integer(std::int64_t v) const {
            key.kind = 1;
            key.integer = v;
        }
        // Null keeps the default kind 0, so it sorts ahead of numbers, text and blobs.
        void operator()(std::monostate) const {}
        void operator()(std::int64_t v) const { integer(v); }
        void operator()(std::uint64_t v) const { integer(decimal_to_column(v)); }  // as the column holds it
        void operator()(double v) const {
            key.kind = 1;
            key.real = true;
            key.number = v;
        }
        void operator()(Date v) const { integer(date_to_micros(v)); }
        void operator()(const ObjectID& v) const { integer(v.row); }
        void text(std::string bytes, std::int8_t kind) const {
            key.kind = kind;
            key.text = std::move(bytes);
        }
        void operator()(const std::string& v) const { text(v, 2); }
        void operator()(const Blob& v) const { text(std::string(v.begin(), v.end()), 3); }
    };
    value.visit(Visitor{key});
    return key;
}

int ListOrder::compare(const Key& a, const Key& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
        case 0: return 0;
        case 1:
            if (!a.real && !b.real) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
            {
                // Two integers were compared exactly above; a mixed pair goes through long double,
                // which on platforms with a 64-bit mantissa still tells 2^53 + 1 from 2^53.
                long double x = a.real ? a.number : static_cast<long double>(a.integer);
                long double y = b.real ? b.number : static_cast<long double>(b.integer);
                return x < y ? -1 : x > y ? 1 : 0;
            }
        default: {
            int c = a.text.compare(b.text);  // byte order, as SQLite's BINARY collation
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    }
}

bool ListOrder::before(const Key* a, std::int64_t row_a, const Key* b, std::int64_t row_b) const {
    for (std::size_t i = 0; i < width(); ++i) {
        int c = compare(a[i], b[i]);
        // A descending key reverses only its own result; the tie on row below stays ascending.
        if (c != 0) return ascending_[i] ? c < 0 : c > 0;
    }
    return row_a < row_b;
}

// Gives the first position that does not sort before the keys and row. With one ascending key,
// keys 10, 20, 20 and rows 4, 2, 7, a search for 20 and row 5 tries position 1, then 2, and
// returns 2.
std::size_t ListOrder::lower_bound(const Key* keys, std::int64_t row) const {
    std::size_t low = 0, high = rows_.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (before(&keys_[mid * width()], rows_[mid], keys, row)) low = mid + 1;
        else high = mid;
    }
    return low;
}

void ListOrder::append(std::int64_t row, const Value* keys) {
    rows_.push_back(row);
    for (std::size_t i = 0; i < width(); ++i) keys_.push_back(key_of(keys[i]));
}

bool ListOrder::remove(std::int64_t row, const Value* current_keys) {
    std::size_t at = rows_.size();
    if (current_keys) {
        std::vector<Key> keys;
        for (std::size_t i = 0; i < width(); ++i) keys.push_back(key_of(current_keys[i]));
        std::size_t found = lower_bound(keys.data(), row);
        if (found < rows_.size() && rows_[found] == row) at = found;
    }
    // Reached with null current_keys, or when the searched place holds another row because the
    // sort values changed.
    if (at == rows_.size()) at = static_cast<std::size_t>(std::find(rows_.begin(), rows_.end(), row) - rows_.begin());
    if (at == rows_.size()) return false;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    // With width 3, position 2 owns keys 6 to 8.
    auto first = keys_.begin() + static_cast<std::ptrdiff_t>(at * width());
    keys_.erase(first, first + static_cast<std::ptrdiff_t>(width()));
    return true;
}

void ListOrder::insert(std::int64_t row, const Value* values) {
    std::vector<Key> keys;
    for (std::size_t i = 0; i < width(); ++i) keys.push_back(key_of(values[i]));
    std::size_t at = lower_bound(keys.data(), row);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at * width()), keys.begin(), keys.end());
}

}  // namespace vantor::os
