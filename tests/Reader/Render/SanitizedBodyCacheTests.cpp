// The sanitised body cache: a body is found again only for the same source text and options, the least
// recently used bodies go first once the budget is spent, and what is too large or fails is never kept.
#include <gtest/gtest.h>

#include <string>

#include "Reader/Render/SanitizedBodyCache.h"

using namespace vantor;

namespace {
std::string paragraph(int n) { return "<p>message " + std::to_string(n) + " " + std::string(200, 'x') + "</p>"; }
}  // namespace

TEST(SanitizedBodyCache, FindsABodyOnlyForTheSameSourceAndOptions) {
    SanitizedBodyCache cache;
    const std::string html = "<p>pic</p><img src=\"https://images.example/a.png\"><script>alert(1)</script>";
    auto blocked = cache.sanitize(html, {});
    auto allowed = cache.sanitize(html, {.allow_remote_images = true});
    ASSERT_TRUE(blocked && allowed);
    EXPECT_EQ(blocked->find("images.example"), std::string::npos);
    EXPECT_NE(allowed->find("images.example"), std::string::npos);
    EXPECT_EQ(cache.count(), 2u);

    EXPECT_EQ(cache.find(html, {}), *blocked);
    EXPECT_EQ(cache.find(html, {.allow_remote_images = true}), *allowed);
    EXPECT_EQ(cache.find(html, {.fold_quotes = true}), std::nullopt);
    EXPECT_EQ(cache.find(html + " ", {}), std::nullopt);
    EXPECT_EQ(cache.find(html.substr(1), {}), std::nullopt);
    // A second sanitisation of a kept source is the kept body, and keeps no second copy.
    EXPECT_EQ(cache.sanitize(html, {}).value_or(""), *blocked);
    EXPECT_EQ(cache.count(), 2u);
}

TEST(SanitizedBodyCache, TheLeastRecentlyUsedGoFirstAndTheBudgetHolds) {
    constexpr std::size_t budget = 8 * 1024;
    SanitizedBodyCache cache(budget);
    // Filled to within one entry of the budget, nothing let go yet.
    int made = 0;
    while (cache.bytes() + 2 * paragraph(made).size() + 200 < budget) ASSERT_TRUE(cache.sanitize(paragraph(made++), {}));
    ASSERT_EQ(cache.count(), static_cast<std::size_t>(made));
    ASSERT_GE(made, 4);
    ASSERT_TRUE(cache.find(paragraph(0), {}));  // now the most recently used
    // Two more: the budget lets one or two go, the least recently used first.
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(cache.sanitize(paragraph(made++), {}));
    EXPECT_LE(cache.bytes(), budget);
    EXPECT_NE(cache.find(paragraph(0), {}), std::nullopt);
    EXPECT_EQ(cache.find(paragraph(1), {}), std::nullopt);
    EXPECT_NE(cache.find(paragraph(3), {}), std::nullopt);
    EXPECT_NE(cache.find(paragraph(made - 1), {}), std::nullopt);

    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.find(paragraph(made - 1), {}), std::nullopt);
}

TEST(SanitizedBodyCache, KeepsNothingTooLargeOrFailed) {
    SanitizedBodyCache small(8 * 1024);
    const std::string large = "<p>" + std::string(2000, 'y') + "</p>";  // more than an eighth of the budget
    auto body = small.sanitize(large, {});
    ASSERT_TRUE(body);
    EXPECT_NE(body->find(std::string(2000, 'y')), std::string::npos);
    EXPECT_EQ(small.count(), 0u);

    SanitizedBodyCache cache;  // room for the failing mail, were it kept
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<div>";
    EXPECT_FALSE(cache.sanitize(deep, {}));
    EXPECT_EQ(cache.count(), 0u);
}
