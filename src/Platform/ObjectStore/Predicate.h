/*
 * Lets callers write query conditions as C++ expressions. key() names a path, its operators and
 * methods yield Predicate objects instead of bools, and those combine with &&, || and ! into a
 * tree. The query compiler reads the tree through node(). Nothing is checked against a model here,
 * so a wrong name or value type shows up when the query is compiled.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Value.h"

namespace vantor::os {

// The query compiler writes the numeric position of these values into its shape keys as a letter,
// counting from 'a' for equal, so in gives 'g'. Two enumerators must never share a value.
enum class Comparison {
    equal, not_equal, less, less_equal, greater, greater_equal,
    in, not_in,
    contains, begins_with, ends_with, like,  // text
};

// How text is compared: case_insensitive and diacritic_insensitive may be combined ("[cd]").
enum StringOptions : unsigned {
    // These are bits, and combinations range from 0 to 3, so the query compiler can write them as
    // one digit of its shape key.
    exact = 0,
    case_insensitive = 1,
    diacritic_insensitive = 2,
    folded = case_insensitive | diacritic_insensitive,
};

// A condition over the key paths of an entity: attribute names, relationship names and relation paths
// ("folder.account.accountState"), and "@count" of a to-many relationship. It never holds SQL: the
// compiler maps each name onto the model and binds every value as a parameter.
class Predicate {
public:
    // Declared here and defined below the class, because a node holds a vector of Predicate and
    // needs that type complete.
    struct Node;

    Predicate();  // matches everything
    static Predicate always();
    static Predicate never();
    static Predicate compare(std::string key_path, Comparison op, std::vector<Value> values, unsigned options = exact);
    static Predicate count(std::string key_path, Comparison op, std::int64_t value);

    // As overloaded operators, && and || lose their short circuit: both operands are built before
    // the call.
    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    bool is_always() const;
    const Node& node() const { return *node_; }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    // Never null in a constructed predicate, so node() dereferences it unchecked. A moved-from
    // predicate has lost its node and must be assigned again before use.
    std::shared_ptr<const Node> node_;
};

// One record serves all kinds, and kind decides which fields count: constant for a constant;
// key_path, op, values and options for a comparison; the same without options for a count;
// children for the logical kinds. A negation has exactly one child, and the operators give all_of
// and any_of two.
struct Predicate::Node {
    enum class Kind { constant, compare, count, all_of, any_of, negate };
    Kind kind = Kind::constant;
    bool constant = true;
    std::string key_path;
    Comparison op = Comparison::equal;
    std::vector<Value> values;
    unsigned options = exact;
    std::vector<Predicate> children;
};

// The left side of a comparison with the size of a to-many relationship, as in
// key("folders").count() > 0. It offers the six ordering and equality operators, so a count never
// carries a membership or text comparison.
class CountKey {
public:
    explicit CountKey(std::string path) : path_(std::move(path)) {}
    Predicate operator==(std::int64_t n) const { return Predicate::count(path_, Comparison::equal, n); }
    Predicate operator!=(std::int64_t n) const { return Predicate::count(path_, Comparison::not_equal, n); }
    Predicate operator<(std::int64_t n) const { return Predicate::count(path_, Comparison::less, n); }
    Predicate operator<=(std::int64_t n) const { return Predicate::count(path_, Comparison::less_equal, n); }
    Predicate operator>(std::int64_t n) const { return Predicate::count(path_, Comparison::greater, n); }
    Predicate operator>=(std::int64_t n) const { return Predicate::count(path_, Comparison::greater_equal, n); }

private:
    std::string path_;
};

// The left side of a comparison: key("mail").contains(text, folded), key("account") == account.
class Key {
public:
    explicit Key(std::string path) : path_(std::move(path)) {}

    Predicate operator==(const Value& v) const { return Predicate::compare(path_, Comparison::equal, {v}); }
    Predicate operator!=(const Value& v) const { return Predicate::compare(path_, Comparison::not_equal, {v}); }
    Predicate operator<(const Value& v) const { return Predicate::compare(path_, Comparison::less, {v}); }
    Predicate operator<=(const Value& v) const { return Predicate::compare(path_, Comparison::less_equal, {v}); }
    Predicate operator>(const Value& v) const { return Predicate::compare(path_, Comparison::greater, {v}); }
    Predicate operator>=(const Value& v) const { return Predicate::compare(path_, Comparison::greater_equal, {v}); }
    Predicate equals(const Value& v, unsigned options) const {
        return Predicate::compare(path_, Comparison::equal, {v}, options);
    }

    Predicate in(std::vector<Value> values) const { return Predicate::compare(path_, Comparison::in, std::move(values)); }
    // Accepts any range whose items convert to Value, a set of identifiers for instance.
    template <class Range>
        requires requires(const Range& r) { r.begin(); r.end(); }
    Predicate in(const Range& range) const {
        std::vector<Value> values;
        for (const auto& item : range) values.emplace_back(item);
        // For a vector of Value the non-template overload is the better match, so this call ends
        // there and does not recurse into the template.
        return in(std::move(values));
    }
    Predicate not_in(std::vector<Value> values) const {
        return Predicate::compare(path_, Comparison::not_in, std::move(values));
    }

    Predicate contains(std::string text, unsigned options = exact) const {
        return Predicate::compare(path_, Comparison::contains, {Value(std::move(text))}, options);
    }
    Predicate begins_with(std::string text, unsigned options = exact) const {
        return Predicate::compare(path_, Comparison::begins_with, {Value(std::move(text))}, options);
    }
    Predicate ends_with(std::string text, unsigned options = exact) const {
        return Predicate::compare(path_, Comparison::ends_with, {Value(std::move(text))}, options);
    }
    // A wildcard pattern: "*" any run of characters, "?" one character; everything else, "%" and "_"
    // included, matches itself.
    Predicate like(std::string pattern, unsigned options = exact) const {
        return Predicate::compare(path_, Comparison::like, {Value(std::move(pattern))}, options);
    }

    // A comparison with an empty Value. The compiler writes IS NULL for it, and IS NOT NULL for
    // not_null(), because SQL's = is never true of a null.
    Predicate is_null() const { return Predicate::compare(path_, Comparison::equal, {Value()}); }
    Predicate not_null() const { return Predicate::compare(path_, Comparison::not_equal, {Value()}); }

    CountKey count() const { return CountKey(path_); }

private:
    std::string path_;
};

inline Key key(std::string path) { return Key(std::move(path)); }

}  // namespace vantor::os
