/*
 * Runs the reordering behind a drag in the accounts list over a table of moves, without any
 * widget. Each case gives the rows moved and the row they are dropped before, and expects the new
 * order or no value at all.
 */
#include <gtest/gtest.h>

#include "Preferences/CVTAccountReorder.h"

using namespace vantor;

namespace {

TEST(AccountReorder, RowsMoveBeforeTheDropRowAndOutOfRangeMovesDoNothing) {
    const std::vector<std::string> order = {"a", "b", "c"};
    using Order = std::optional<std::vector<std::string>>;
    struct Case {
        const char* what;
        std::vector<CVTAccountMove> moves;
        long long drop_row;
        Order expected;
    };
    // The drop row counts in the old order: "a" from row 0 dropped before row 3 leaves "b", "c"
    // and goes behind them. Dropping "b" before row 1 or row 2 therefore changes nothing, yet
    // still gives an order. A move must name the account its row really holds; one that doesn't is
    // skipped, and only when none is left is there no result.
    const Case cases[] = {
        {"first below the last", {{"a", 0}}, 3, Order({"b", "c", "a"})},
        {"last above the first", {{"c", 2}}, 0, Order({"c", "a", "b"})},
        {"middle to the end", {{"b", 1}}, 3, Order({"a", "c", "b"})},
        {"onto its own place, above", {{"b", 1}}, 1, Order({"a", "b", "c"})},
        {"onto its own place, below", {{"b", 1}}, 2, Order({"a", "b", "c"})},
        {"first one down", {{"a", 0}}, 2, Order({"b", "a", "c"})},
        {"row past the end", {{"a", 3}}, 1, std::nullopt},
        {"negative row", {{"a", -1}}, 1, std::nullopt},
        {"row holding another account", {{"a", 1}}, 3, std::nullopt},
        {"account gone meanwhile", {{"x", 0}}, 3, std::nullopt},
        {"drop row past the end", {{"a", 0}}, 4, std::nullopt},
        {"negative drop row", {{"a", 0}}, -1, std::nullopt},
        {"no rows", {}, 1, std::nullopt},
        {"a bad move beside a good one", {{"z", 9}, {"c", 2}}, 0, Order({"c", "a", "b"})},
    };
    for (const auto& c : cases) EXPECT_EQ(reordered_zguids(order, c.moves, c.drop_row), c.expected) << c.what;
}

}  // namespace
