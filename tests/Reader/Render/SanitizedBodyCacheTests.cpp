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
    SanitizedBodyCache cache(8 * 1024);
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(cache.sanitize(paragraph(n), {}));
    ASSERT_TRUE(cache.find(paragraph(0), {}));  // now the most recently used
    for (int n = 4; n < 40; ++n) ASSERT_TRUE(cache.sanitize(paragraph(n), {}));
    EXPECT_LE(cache.bytes(), 8u * 1024);
    EXPECT_EQ(cache.find(paragraph(1), {}), std::nullopt);
    EXPECT_NE(cache.find(paragraph(39), {}), std::nullopt);
    EXPECT_GT(cache.count(), 4u);

    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.find(paragraph(39), {}), std::nullopt);
}

TEST(SanitizedBodyCache, KeepsNothingTooLargeOrFailed) {
    SanitizedBodyCache cache(8 * 1024);
    const std::string large = "<p>" + std::string(2000, 'y') + "</p>";  // more than an eighth of the budget
    auto body = cache.sanitize(large, {});
    ASSERT_TRUE(body);
    EXPECT_NE(body->find(std::string(2000, 'y')), std::string::npos);
    EXPECT_EQ(cache.count(), 0u);

    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<b>";
    EXPECT_FALSE(cache.sanitize(deep, {}));
    EXPECT_EQ(cache.count(), 0u);
}
