// The sign-in request and the batch functions shared by the request operations.
#include <gtest/gtest.h>

#include "Accounts/Google/CVTGmailUtility.h"
#include "LogCapture.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor {
namespace {

// Wraps a plain code and text as an HTTP error, the form in which a batch reports a failed part.
GoogleError failure(long code, const std::string& text) {
    return GoogleError(CVTError::platform(error_domain::http, code, text));
}

// Builds a batch result by hand from pairs of request id and outcome, so no batch request has to
// run.
BatchResult batch_with(std::vector<std::pair<std::string, GoogleError>> failures,
                       std::vector<std::pair<std::string, std::string>> successes = {}) {
    BatchResult result;
    for (auto& [id, error] : failures) result.failures.emplace(id, error);
    for (auto& [id, text] : successes) result.successes.emplace(id, BatchReply(text));
    return result;
}

// The settings and the scopes are shared by the whole process, so they are put back after each
// test; otherwise launch scopes set here would leak into later tests.
class GmailUtilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        GoogleSettings settings;
        settings.client_id = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
        settings.client_secret = "not-shown";
        GoogleSettings::set_current(settings);
    }
    void TearDown() override {
        GoogleSettings::reset_current();
        CVTGmailUtility::set_scopes(CVTGmailUtility::default_scopes());
    }
};

TEST_F(GmailUtilityTest, AuthorizationRequestAddsOnlyTheLoginHint) {
    auto with_hint = CVTGmailUtility::authorization_request("ann@example.com", "http://127.0.0.1:40000/");
    EXPECT_NE(with_hint.url.find("&login_hint=ann%40example.com"), std::string::npos);
    // The first and the last occurrence are at the same place, so the hint appears exactly once.
    EXPECT_EQ(with_hint.url.find("login_hint"), with_hint.url.rfind("login_hint"));
    EXPECT_EQ(with_hint.url.find("not-shown"), std::string::npos);  // the secret never goes to the browser
    EXPECT_EQ(with_hint.scopes, CVTGmailUtility::default_scopes());

    // The next request picks up the replaced scopes, which shows that they are read when the
    // request is built.
    CVTGmailUtility::set_scopes(CVTGmailUtility::launch_scopes());
    auto without = CVTGmailUtility::authorization_request(std::nullopt, "http://127.0.0.1:40000/");
    EXPECT_EQ(without.url.find("login_hint"), std::string::npos);
    EXPECT_EQ(without.scopes, (std::vector<std::string>{"openid", "profile", "https://mail.google.com/",
                                                        "https://www.googleapis.com/auth/gmail.settings.basic",
                                                        "https://www.googleapis.com/auth/calendar"}));

    try {
        CVTGmailUtility::authorization_request(std::nullopt, "not a url");
        FAIL() << "an invalid redirect must throw";
    } catch (const CVTError& error) {
        EXPECT_TRUE(error.is(gmail_error::invalid_url));
    }
}

TEST_F(GmailUtilityTest, CollectBatchErrorsDropsOnlyTheIgnoredCodeAndLogsWhatItKeeps) {
    test::LogCapture log;
    std::vector<BatchResult> results{
        batch_with({{"1", failure(batch_unexpected_response_code, "unexpected")}, {"2", failure(404, "gone")}}),
        batch_with({}, {{"3", R"({"id": "m3"})"}}),
        batch_with({{"4", failure(batch_unexpected_response_code, "unexpected too")}})};

    // Of the three failures, two carry the ignored code, so one error is kept: the 404.
    auto kept = CVTGmailUtility::collect_batch_errors(results, batch_unexpected_response_code, false);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code(), 404);
    // One log line for one kept error: the two dropped ones leave no trace under this prefix.
    EXPECT_EQ(log.count_starting_with("collect_batch_errors batch error "), 1);
    EXPECT_TRUE(log.contains("collect_batch_errors batch error HTTP 404: gone"));

    // With the last argument true the code to ignore has no effect, and all three failures are
    // returned.
    EXPECT_EQ(CVTGmailUtility::collect_batch_errors(results, batch_unexpected_response_code, true).size(), 3u);
    EXPECT_TRUE(CVTGmailUtility::collect_batch_errors({results[2]}, batch_unexpected_response_code, false).empty());
    // A batch of successes and an empty batch give no errors, even when nothing is to be ignored.
    EXPECT_TRUE(CVTGmailUtility::collect_batch_errors({results[1], BatchResult{}}, 0, true).empty());
}

TEST_F(GmailUtilityTest, FoundationErrorsAndSuccessesFollowTheResults) {
    auto result = batch_with({{"a", failure(403, "no")}, {"b", failure(500, "down")}}, {{"c", R"({"id": "x"})"}});
    auto errors = CVTGmailUtility::batch_foundation_errors(result);
    // Only the two failures are turned into errors, in the order of their ids; the success "c"
    // adds none.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(ns_error_code(errors[0]), 403);
    EXPECT_EQ(ns_error_code(errors[1]), 500);
    EXPECT_TRUE(CVTGmailUtility::batch_foundation_errors(BatchResult{}).empty());

    auto successes = CVTGmailUtility::collect_batch_successes(
        {result, BatchResult{}, batch_with({}, {{"d", R"({"id": "y"})"}, {"e", ""}, {"f", R"({"id": )"}})});
    // One success from the first batch, none from the empty one and three from the last make four.
    // Replies without usable JSON keep their place as null, so the count still matches the
    // successful requests.
    ASSERT_EQ(successes.size(), 4u);
    EXPECT_EQ(successes[0]["id"], "x");
    EXPECT_EQ(successes[1]["id"], "y");
    EXPECT_TRUE(successes[2].is_null());  // an empty reply, as a delete gives
    EXPECT_TRUE(successes[3].is_null());  // a reply that is not JSON
}

}  // namespace
}  // namespace vantor
