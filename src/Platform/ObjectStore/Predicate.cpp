/*
 * Builds condition trees out of immutable, shared nodes. Leaves are constants, comparisons and
 * counts, and the logical operators wrap existing predicates in a new parent without changing
 * them. Copying a predicate therefore copies a pointer, and one subtree can serve in several
 * conditions.
 */
#include "Predicate.h"

namespace vantor::os {

namespace {
std::shared_ptr<const Predicate::Node> constant_node(bool value) {
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Node::Kind::constant;
    node->constant = value;
    return node;
}
}  // namespace

Predicate::Predicate() : node_(constant_node(true)) {}

Predicate Predicate::always() { return Predicate(constant_node(true)); }
Predicate Predicate::never() { return Predicate(constant_node(false)); }

Predicate Predicate::compare(std::string key_path, Comparison op, std::vector<Value> values, unsigned options) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::compare;
    node->key_path = std::move(key_path);
    node->op = op;
    node->values = std::move(values);
    node->options = options;
    return Predicate(std::move(node));
}

// The number is stored as the single entry of values, which is where the query compiler looks for
// it.
Predicate Predicate::count(std::string key_path, Comparison op, std::int64_t value) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::count;
    node->key_path = std::move(key_path);
    node->op = op;
    node->values = {Value(value)};
    return Predicate(std::move(node));
}

// True for the constant node alone; a tree that happens to match everything, such as the negation
// of never(), is not recognised.
bool Predicate::is_always() const { return node_->kind == Node::Kind::constant && node_->constant; }

Predicate Predicate::operator&&(const Predicate& other) const {
    // A condition that matches everything adds nothing, so conditions can be gathered in a loop
    // from a default Predicate: Predicate() && p is p itself, with no extra node.
    if (is_always()) return other;
    if (other.is_always()) return *this;
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::all_of;
    node->children = {*this, other};
    return Predicate(std::move(node));
}

Predicate Predicate::operator||(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::any_of;
    node->children = {*this, other};
    return Predicate(std::move(node));
}

Predicate Predicate::operator!() const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::negate;
    node->children = {*this};
    return Predicate(std::move(node));
}

}  // namespace vantor::os
