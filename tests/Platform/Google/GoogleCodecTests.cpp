// The pure parts of the Google layer: batch bodies, PKCE, error bodies, URL coding, settings, stored state.
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Google/AuthState.h"
#include "Platform/Google/Base64Url.h"
#include "Platform/Google/BatchCodec.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/GoogleError.h"
#include "Platform/Google/GoogleSettings.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/Google/OAuthClient.h"
#include "Platform/Google/Pkce.h"
#include "Platform/Google/RetryPolicy.h"
#include "Platform/Google/UrlCoding.h"
#include "TempHome.h"

namespace vantor {
namespace {

TEST(BatchCodec, WrittenBodyCarriesOnePartPerCallWithContentIds) {
    // The fields are content id, method, target, body and content type. The calls cover the two
    // shapes a part can have: with a body and its type, and without either.
    std::vector<BatchCallPart> calls{
        {"item-0", "GET", "/gmail/v1/users/me/messages/a1?format=full", "", ""},
        {"item-1", "POST", "/gmail/v1/users/me/threads/t2/modify", R"({"addLabelIds":["STARRED"]})", "application/json"},
        {"item-2", "DELETE", "/gmail/v1/users/me/threads/t3", "", ""}};
    BatchPayload payload = write_batch(calls, "batch_xyz");

    EXPECT_EQ(payload.content_type, "multipart/mixed; boundary=batch_xyz");
    // The part's own headers end with an empty line, and the inner request starts after it. Its
    // Content-Length of 27 is the byte count of {"addLabelIds":["STARRED"]}; the line break after
    // the body belongs to the next delimiter and is not counted.
    EXPECT_NE(payload.body.find("Content-ID: <item-1>\r\n\r\nPOST /gmail/v1/users/me/threads/t2/modify HTTP/1.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: 27\r\n\r\n{\"addLabelIds\":[\"STARRED\"]}\r\n"),
              std::string::npos);
    // A call without a body gets neither Content-Type nor Content-Length: the empty line follows
    // the request line at once.
    EXPECT_NE(payload.body.find("GET /gmail/v1/users/me/messages/a1?format=full HTTP/1.1\r\n\r\n"), std::string::npos);
    // The two hyphens after the boundary mark the end of the whole body; a reader takes a
    // multipart body without them as cut short.
    EXPECT_TRUE(payload.body.ends_with("--batch_xyz--\r\n"));
}

// A reply shaped as Google sends it: parts in any order, "response-" ids, headers, bodies with line breaks.
TEST(BatchCodec, ReadsEachPartStatusAndBody) {
    std::string reply =
        "--batch_R\r\nContent-Type: application/http\r\nContent-ID: <response-item-2>\r\n\r\n"
        "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n\r\n"
        "--batch_R\r\nContent-Type: application/http\r\nContent-ID: <response-item-0>\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\n  \"id\": \"a1\"\n}\n\r\n"
        "--batch_R\r\nContent-Type: application/http\r\nContent-ID: <response-item-1>\r\n\r\n"
        "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 52\r\n\r\n"
        "{\"error\":{\"code\":404,\"message\":\"Requested entity\"}}\r\n"
        "--batch_R--\r\n";
    // The boundary is quoted in the header but stands without quotes in the body, so the quotes
    // must be removed before the search.
    auto parts = read_batch("multipart/mixed; boundary=\"batch_R\"", reply);
    ASSERT_TRUE(parts) << parts.error();
    ASSERT_EQ(parts->size(), 3u);
    // The parts keep the order of the reply, and the caller matches them by id. The angle brackets
    // and the "response-" prefix are gone, so the id equals the one written into the request.
    EXPECT_EQ((*parts)[0].content_id, "item-2");
    EXPECT_EQ((*parts)[0].status, 204);
    // The line break in front of the next delimiter is part of the delimiter, so a 204 comes out
    // with an empty body and not with a stray CRLF.
    EXPECT_EQ((*parts)[0].body, "");
    EXPECT_EQ((*parts)[1].content_id, "item-0");
    // This body has line breaks of its own; they must neither end the part nor be taken for the
    // end of the headers.
    EXPECT_EQ(nlohmann::json::parse((*parts)[1].body)["id"], "a1");
    EXPECT_EQ((*parts)[2].status, 404);
    EXPECT_EQ((*parts)[2].body, "{\"error\":{\"code\":404,\"message\":\"Requested entity\"}}");
}

TEST(BatchCodec, RefusesRepliesItCannotRead) {
    // The samples fail at different stages: the content type, the boundary parameter, the inner
    // status line, its number, the closing delimiter, and a body without a single part.
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
    } cases[] = {
        {"not multipart", "application/json", "{}"},
        {"no boundary", "multipart/mixed", "--x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n\r\n--x--"},
        {"no status line", "multipart/mixed; boundary=x", "--x\r\nContent-ID: <response-item-0>\r\n\r\n{}\r\n--x--\r\n"},
        {"bad status", "multipart/mixed; boundary=x", "--x\r\n\r\nHTTP/1.1 2x0 OK\r\n\r\n\r\n--x--\r\n"},
        {"cut short", "multipart/mixed; boundary=x", "--x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n{\"id\":"},
        {"no parts", "multipart/mixed; boundary=x", "garbage"},
    };
    // Each one must give an error and not an empty list, which a caller would take for a readable
    // reply that answered none of its calls.
    for (const auto& c : cases) EXPECT_FALSE(read_batch(c.content_type, c.body)) << c.name;
}

// Replies come from the network: any cut of a valid one is read or refused, never read out of bounds.
TEST(BatchCodec, SurvivesEveryTruncationOfAReply) {
    // The second part announces 999 bytes for a body of two, so the announced length cannot serve
    // as the number of bytes to read.
    std::string reply =
        "--b\r\nContent-Type: application/http\r\nContent-ID: <response-item-0>\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"id\":\"m1\"}\r\n"
        "--b\r\nContent-ID: <response-item-1>\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 999\r\n\r\n{}\r\n--b--\r\n";
    // The uncut reply has to be readable; otherwise the loop below would pass on refusals alone.
    ASSERT_TRUE(read_batch("multipart/mixed; boundary=b", reply));
    for (std::size_t length = 0; length < reply.size(); ++length) {
        // The view ends at the cut, but the rest of the reply still lies behind it in memory. A
        // reader that ignored the view's length would pick up those bytes, and the size check
        // below is there to show it.
        auto parts = read_batch("multipart/mixed; boundary=b", std::string_view(reply).substr(0, length));
        // Refusal is a correct answer to a cut reply, and so is reading it, for instance when just
        // the final line break is gone. The test therefore demands neither and looks at the bodies
        // of what was read.
        if (parts) {
            for (const auto& part : *parts) EXPECT_LE(part.body.size(), length);
        }
    }
}

TEST(Pkce, MatchesTheRfc7636Example) {
    // The challenge is the SHA-256 of the verifier's text, written in base64url without padding;
    // the pair is a known one, so both steps are checked at once.
    EXPECT_EQ(pkce::s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::string verifier = pkce::make_verifier();
    // 43 is the shortest verifier the RFC allows, and it is what 32 bytes give without padding:
    // 256 bits in groups of 6 need 42.67 characters, rounded up to 43.
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    // Two calls must differ, since a verifier that repeats would no longer tie a code to one
    // sign-in.
    EXPECT_NE(verifier, pkce::make_verifier());
}

TEST(Base64Url, RoundTripsAndRejectsForeignCharacters) {
    // Lengths 0 to 6 go through the three possible remainders modulo 3, so full groups and both
    // kinds of short last group are met. The last text holds a NUL byte and needs its length given
    // explicitly.
    for (std::string text : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\xff\xfe\x00\x01", 4)}) {
        EXPECT_EQ(base64url_decode(base64url_encode(text)), text);
    }
    // The 16 bits split into 111110, 111111 and 1111 filled up with 00, which are 62, 63 and 60.
    // The first two are the values for which this alphabet differs from the standard one: - and _
    // in place of + and /.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    // Padding at the end is read although the encoder writes none.
    EXPECT_EQ(base64url_decode("Zm9vYg=="), "foob");
    EXPECT_FALSE(base64url_decode("Zm9v!"));
    std::string every_byte;
    // The loop variable is an int, because an unsigned char would wrap from 255 to 0 and the loop
    // would not end.
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    EXPECT_EQ(base64url_decode(base64url_encode(every_byte)), every_byte);
    EXPECT_EQ(base64url_decode("+/8"), "\xfb\xff");  // the standard alphabet reads too
    // A foreign character fails wherever it stands: in a full group, in the short last group, or padding
    // inside the text; so does a last group of one character.
    for (const char* bad : {"Zm!v", "Zm9vY!", "Zm9vYm!", "Zm=vYg", "Zm9vY", " Zm9v"}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(GoogleErrorMapping, KeepsStatusAsCodeAndTheBodyReason) {
    // The expected message comes from the outer "message" field, not from the "x" inside the
    // errors list; for an OAuth body it comes from error_description. A body that is not JSON
    // gives a text made from the status, so an HTML page does not end up in the message. The two
    // flags are separate: a 503 can be retried without being a rate limit.
    struct Case {
        long status;
        std::string body;
        HttpHeaders headers;
        std::string message;
        std::string reason;
        bool rate_limit;
        bool retryable;
    } cases[] = {
        {429, R"({"error":{"code":429,"message":"Too many concurrent requests for user","errors":[{"message":"x","domain":"usageLimits","reason":"rateLimitExceeded"}],"status":"RESOURCE_EXHAUSTED"}})",
         {{"Retry-After", "7"}}, "Too many concurrent requests for user", "rateLimitExceeded", true, true},
        {403, R"({"error":{"code":403,"message":"User-rate limit exceeded","errors":[{"reason":"userRateLimitExceeded"}]}})",
         {}, "User-rate limit exceeded", "userRateLimitExceeded", true, true},
        {403, R"({"error":{"code":403,"message":"Insufficient Permission","errors":[{"reason":"insufficientPermissions"}]}})",
         {}, "Insufficient Permission", "insufficientPermissions", false, false},
        {404, R"({"error":{"code":404,"message":"Requested entity was not found.","errors":[{"reason":"notFound"}],"status":"NOT_FOUND"}})",
         {}, "Requested entity was not found.", "notFound", false, false},
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", {},
         "Token has been expired or revoked.", "invalid_grant", false, false},
        {503, "<html>Service Unavailable</html>", {}, "HTTP status 503", "", false, true},
    };
    for (const auto& c : cases) {
        GoogleError error = GoogleError::from_http(c.status, c.headers, c.body);
        // The code means an HTTP status only together with its domain, so both are checked.
        EXPECT_TRUE(error.error.is_domain(error_domain::http)) << c.status;
        EXPECT_EQ(error.code(), c.status);
        // The number is the same whether it is read through the Google error or from the error
        // inside it.
        EXPECT_EQ(ns_error_code(error.error), c.status);
        EXPECT_EQ(error.error.localized_description(), c.message);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.is_rate_limit(), c.rate_limit) << c.status << " " << c.reason;
        EXPECT_EQ(error.is_retryable_status(), c.retryable) << c.status << " " << c.reason;
    }
    // Header names are compared without regard to case: the lower-case name must give the same 7
    // seconds.
    EXPECT_EQ(GoogleError::from_http(429, {{"retry-after", "7"}}, "").retry_after_seconds, 7.0);
}

TEST(GoogleErrorMapping, ReadsRetryAfterAsSecondsOrDate) {
    EXPECT_EQ(parse_retry_after("120"), 120.0);
    // Surrounding spaces are dropped, and 0 is a value in its own right: it asks for no wait,
    // unlike an empty result, which leaves the wait to the backoff.
    EXPECT_EQ(parse_retry_after(" 0 "), 0.0);
    // A date that has passed gives 0 and not a negative number of seconds.
    EXPECT_EQ(parse_retry_after("Wed, 21 Oct 2015 07:28:00 GMT"), 0.0);  // in the past
    // A date 30 seconds ahead, written as an HTTP date. The format drops fractions of a second and
    // some time goes by before it is read, so the result may fall below 30 but not above it.
    auto later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::seconds(30));
    char date[64];
    std::tm tm{};
    // HTTP dates are in GMT, so the time is broken down as UTC and not in the local zone.
    gmtime_r(&later, &tm);
    std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    auto seconds = parse_retry_after(date);
    ASSERT_TRUE(seconds);
    EXPECT_GT(*seconds, 25.0);
    EXPECT_LE(*seconds, 30.0);
    // Far beyond what the clock's nanoseconds hold: a long wait, not an overflow.
    EXPECT_GT(parse_retry_after("Wed, 21 Oct 20150 07:28:00 GMT").value_or(0), 1e11);
    // A negative number is refused and not raised to 0, and so is a date in a zone other than GMT.
    // The empty result lets the caller fall back on its own backoff.
    for (const char* bad : {"", "-5", "soon", "Wed, 21 Oct 2015 07:28:00 CET"}) EXPECT_FALSE(parse_retry_after(bad)) << bad;
}

TEST(GoogleErrorMapping, ReadsGmailsRetryAfterTimeFromTheMessage) {
    auto later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::seconds(30));
    std::tm tm{};
    gmtime_r(&later, &tm);
    char stamp[64];
    // The stamp adds a quarter of a second to a time already cut to whole seconds, which is why
    // the upper limit below is 31 and not 30.
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S.250Z", &tm);
    // Puts the message into Google's error format. It is inserted as it stands, so it must not
    // contain quotes or backslashes.
    auto body = [](const std::string& message) {
        return R"({"error": {"code": 429, "message": ")" + message +
               R"(", "errors": [{"reason": "rateLimitExceeded"}]}})";
    };
    // No headers are passed, so the time inside the message is the one source for the wait.
    auto waited = GoogleError::from_http(429, {}, body("User-rate limit exceeded.  Retry after " + std::string(stamp)));
    ASSERT_TRUE(waited.retry_after_seconds);
    EXPECT_GT(*waited.retry_after_seconds, 25.0);
    EXPECT_LE(*waited.retry_after_seconds, 31.0);
    // A time already past, or no time: the client's own backoff decides.
    EXPECT_FALSE(GoogleError::from_http(429, {}, body("User-rate limit exceeded.  Retry after 2015-10-21T07:28:00.000Z"))
                     .retry_after_seconds);
    EXPECT_FALSE(GoogleError::from_http(429, {}, body("Too many concurrent requests for user")).retry_after_seconds);
    // These follow the shape of a time but hold parts that are no date: the smallest 32-bit
    // integer as the year, from which a further subtraction would overflow, "nan" in the seconds,
    // which some number parsers accept, and a month 13. They must count as no time given.
    for (const char* stamp_out_of_range : {"-2147483648-01-01T00:00:00Z", "2030-01-01T00:00:nanZ", "2030-13-01T00:00:00Z"}) {
        EXPECT_FALSE(GoogleError::from_http(429, {}, body(std::string("Retry after ") + stamp_out_of_range)).retry_after_seconds)
            << stamp_out_of_range;
    }
    // The header, where one is sent, wins.
    EXPECT_EQ(GoogleError::from_http(429, {{"Retry-After", "3"}}, body("Retry after " + std::string(stamp))).retry_after_seconds,
              3.0);
}

TEST(RetryPolicyTest, BacksOffExponentiallyWithinBoundsAndHonoursRetryAfter) {
    RetryPolicy policy;
    policy.max_tries = 5;
    policy.base = std::chrono::duration<double>(0.5);
    policy.cap = std::chrono::duration<double>(3.0);
    // The delay varies between half of the full wait and all of it, so one sample would say
    // little; fifty rounds test the bounds repeatedly.
    for (int round = 0; round < 50; ++round) {
        // Tries are counted from 1 for the first send, so the first wait is the one before try 2.
        for (int next_try = 2; next_try <= 5; ++next_try) {
            // The full waits are 0.5, 1 and 2 s, and then 4 s cut to the cap of 3 s. The ranges
            // for tries 2 to 5 are therefore 0.25 to 0.5, 0.5 to 1, 1 to 2 and 1.5 to 3 seconds.
            double full = std::min(0.5 * std::pow(2.0, next_try - 2), 3.0);
            auto delay = policy.delay_before(next_try, std::nullopt);
            ASSERT_TRUE(delay);
            EXPECT_GE(delay->count(), full / 2);
            EXPECT_LE(delay->count(), full);
        }
    }
    // With five tries allowed there is no sixth; the empty result tells the caller to give up.
    EXPECT_FALSE(policy.delay_before(6, std::nullopt));
    // The server's 7 seconds are used exactly, although they lie above the cap of 3: neither the
    // cap nor the variation is applied to them.
    EXPECT_EQ(policy.delay_before(2, 7.0)->count(), 7.0);
    EXPECT_FALSE(policy.delay_before(2, 3600.0));  // longer than anyone should wait: fail now
}

TEST(UrlCoding, EncodesValuesSoTheyCannotChangeTheRequest) {
    // Encoding works on the bytes of the UTF-8 text, so é becomes the two escapes C3 and A9. The
    // dots stay, but the slashes around them are escaped, so the text cannot act as a path.
    EXPECT_EQ(percent_encode("a b&c=d/../?#é"), "a%20b%26c%3Dd%2F..%2F%3F%23%C3%A9");
    EXPECT_EQ(percent_decode(percent_encode("from:x@y.z is:unread")), "from:x@y.z is:unread");
    EXPECT_EQ(url_with_query("https://h/p", {{"q", "a&b"}, {"labelIds", "INBOX"}}), "https://h/p?q=a%26b&labelIds=INBOX");
    // Covers the pairs that are easily lost on the way: a value holding the separators themselves,
    // an empty name and an empty value.
    QueryParams params{{"q", "a&b=c d"}, {"", "é"}, {"empty", ""}};
    EXPECT_EQ(decode_query(encode_query(params)), params);
    // A name without = gets an empty value, and the empty piece between the two & is skipped. %41
    // becomes A, while the incomplete %4 at the end stays as it is.
    EXPECT_EQ(decode_query("flag&&x=%41%4"), (QueryParams{{"flag", ""}, {"x", "A%4"}}));

    // An id is placed into the path as one encoded segment. Its slashes and its question mark
    // become data, so the request still goes to threads, and the one real ? is that of the
    // request's own query.
    GoogleRequest hostile = gmail::threads_get("../../labels/x?format=raw");
    EXPECT_EQ(hostile.url("https://gmail.googleapis.com"),
              "https://gmail.googleapis.com/gmail/v1/users/me/threads/..%2F..%2Flabels%2Fx%3Fformat%3Draw?format=full");

    auto parts = split_url("http://127.0.0.1:8080/batch/gmail/v1?x=1#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, "127.0.0.1");
    EXPECT_EQ(parts->origin, "http://127.0.0.1:8080");
    // The target is what goes into the request line, so it keeps the query and leaves out the
    // fragment, which HTTP does not send.
    EXPECT_EQ(parts->target, "/batch/gmail/v1?x=1");
    EXPECT_FALSE(split_url("no-scheme/path"));
    // A user part before the host is refused: with it, the text that follows the scheme is no
    // longer the host that would be contacted.
    EXPECT_FALSE(split_url("https://user@evil.example/"));
    // A NUL byte is data like any other; an address literal keeps its brackets in the origin only.
    EXPECT_EQ(percent_encode(std::string_view("a\0b", 3)), "a%00b");
    auto v6 = split_url("HTTP://[::1]:9");
    ASSERT_TRUE(v6);
    // The scheme is turned to lower case, so later comparisons need one spelling.
    EXPECT_EQ(v6->scheme, "http");
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->origin, "http://[::1]:9");
    // An address without a path gets "/", because a request line cannot have an empty target.
    EXPECT_EQ(v6->target, "/");
}

TEST(GmailRequestsTest, ModifyLeavesOutMissingListsAndMarksListCallsPageable) {
    // A list that is not given is left out of the JSON and not sent as an empty list or null.
    EXPECT_EQ(gmail::modify_body(std::nullopt, gmail::IdList{"UNREAD"}), nlohmann::json::parse(R"({"removeLabelIds":["UNREAD"]})"));
    auto list = gmail::messages_list({.q = "is:unread", .label_ids = {"INBOX"}});
    EXPECT_TRUE(list.pageable);
    set_page(list, "tok", 40);
    EXPECT_EQ(list.param("pageToken"), "tok");
    EXPECT_EQ(list.param("maxResults"), "40");
    // Setting the page without a token has to remove the token set before; a request used again
    // would otherwise go on from the old page and not start at the first.
    set_page(list, std::nullopt, 40);
    EXPECT_FALSE(list.param("pageToken"));
    // Adding a label twice leaves the thread as it was after the first time, while sending twice
    // gives two messages. The client's decision to repeat a call follows this difference.
    EXPECT_FALSE(gmail::messages_send("raw", std::nullopt).is_idempotent());
    EXPECT_TRUE(gmail::threads_modify("t", {{"A"}}, std::nullopt).is_idempotent());
    EXPECT_EQ(next_page_token(nlohmann::json{{"nextPageToken", "p2"}}), "p2");
    // An empty token counts as none. Taken as a token, it would keep a paging loop running after
    // the last page.
    EXPECT_FALSE(next_page_token(nlohmann::json{{"nextPageToken", ""}}));
}

TEST(AuthStateTest, SerialisesForTheStoreAndKeepsTheRefreshTokenOnRefresh) {
    AuthState state;
    // One instant is used throughout, so the lifetimes are reckoned from a known point and the
    // results do not depend on how fast the test runs.
    auto now = AuthState::Clock::now();
    ASSERT_TRUE(state.update_from_token_response(
        nlohmann::json::parse(R"({"access_token":"a1","expires_in":3600,"refresh_token":"r1","scope":"openid https://mail.google.com/"})"),
        now));
    // Shaped like the answer to a refresh: it names neither a refresh token nor scopes, so the
    // earlier values must stay while the access token is replaced.
    ASSERT_TRUE(state.update_from_token_response(nlohmann::json::parse(R"({"access_token":"a2","expires_in":60})"), now));
    EXPECT_EQ(state.access_token, "a2");
    EXPECT_EQ(state.refresh_token, "r1");
    EXPECT_EQ(state.scopes, (std::vector<std::string>{"openid", "https://mail.google.com/"}));
    // The token lives 60 seconds. With a margin of 60 nothing remains and it counts as stale; with
    // a margin of 30 there are 30 seconds left and it is fresh.
    EXPECT_FALSE(state.has_fresh_access_token(now, std::chrono::seconds(60)));
    EXPECT_TRUE(state.has_fresh_access_token(now, std::chrono::seconds(30)));

    auto back = AuthState::deserialize(state.serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->access_token, "a2");
    EXPECT_EQ(back->refresh_token, "r1");
    // Compared in whole seconds, so the stored form is free to drop the fractions.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(back->expires_at->time_since_epoch()),
              std::chrono::duration_cast<std::chrono::seconds>(state.expires_at->time_since_epoch()));

    // An answer without an access token is refused, even though it is well-formed JSON.
    EXPECT_FALSE(state.update_from_token_response(nlohmann::json::parse(R"({"token_type":"Bearer"})"), now));
    // Lifetimes beyond what the clock holds are very long ones, not overflows.
    for (const char* huge : {R"({"access_token":"a3","expires_in":1e300})", R"({"access_token":"a3","expires_in":"9223372036854775807"})"}) {
        ASSERT_TRUE(state.update_from_token_response(nlohmann::json::parse(huge), now)) << huge;
        EXPECT_TRUE(state.has_fresh_access_token(now, std::chrono::hours(24 * 365 * 100))) << huge;
    }
    // Stored text is taken whole or refused: a missing token, an unknown version, a field of the
    // wrong type, or a time outside the clock's range makes the entry unusable. The fractional
    // version is also far too large for an int, so it must be checked before it is converted.
    for (const char* bad : {"", "[]", R"({"version":1})", R"({"version":9,"access_token":"a"})",
                            R"({"version":1,"access_token":"a","scopes":"x"})", R"({"version":"1","access_token":"a"})",
                            R"({"version":1100131100134.47,"access_token":"a"})",
                            R"({"version":1,"access_token":"a","expires_at":1e300})",
                            R"({"version":1,"access_token":"a","expires_at":99999999999999})"}) {
        auto read = AuthState::deserialize(bad);
        ASSERT_FALSE(read) << bad;
        // The samples use "a" as their access token; the error text must not quote it, since such
        // texts are shown or logged where a token has no place.
        EXPECT_EQ(read.error().text().find("\"a\""), std::string::npos);
    }
}

TEST(OAuthClientTest, AuthorizationRequestCarriesPkceStateAndHint) {
    GoogleSettings settings;
    // A client id is needed before a request can be built; the last check of this test uses empty
    // settings and gets missing_configuration.
    settings.client_id = "123-abc.apps.googleusercontent.com";
    OAuthClient client(settings);
    auto request = client.authorization_request({"openid", "https://mail.google.com/"}, "http://127.0.0.1:53682", "a@b.c");
    ASSERT_TRUE(request);
    auto parts = split_url(request->url);
    ASSERT_TRUE(parts);
    std::string query = parts->target.substr(parts->target.find('?') + 1);
    // Both the query and the pair are wrapped in &, so that a pair matches only as a whole:
    // state=ab is not found in state=abc. The first and the last pair of the query are found in
    // the same way as the others.
    auto has = [&](const std::string& pair) { return ("&" + query + "&").find("&" + pair + "&") != std::string::npos; };
    // The address carries the challenge alone; the verifier it was made from stays in the request
    // object, ready for the code exchange.
    EXPECT_TRUE(has("code_challenge=" + pkce::s256_challenge(request->code_verifier)));
    EXPECT_TRUE(has("code_challenge_method=S256"));
    EXPECT_TRUE(has("state=" + percent_encode(request->state)));
    EXPECT_TRUE(has("login_hint=a%40b.c"));
    EXPECT_FALSE(has("prompt=select_account")) << "the hinted account signs in without a chooser";
    EXPECT_TRUE(has("scope=openid%20https%3A%2F%2Fmail.google.com%2F"));
    EXPECT_TRUE(has("redirect_uri=http%3A%2F%2F127.0.0.1%3A53682"));

    auto without_hint = client.authorization_request({"openid"}, "http://127.0.0.1:1", std::nullopt);
    ASSERT_TRUE(without_hint);
    EXPECT_EQ(without_hint->url.find("login_hint"), std::string::npos);
    EXPECT_NE(without_hint->url.find("&prompt=select_account"), std::string::npos) << "the user chooses the account";
    // The state is made anew for each request, so a redirect that belongs to one sign-in does not
    // match another.
    EXPECT_NE(without_hint->state, request->state);

    // The code is delivered to the redirect address, so plain http to a host other than this
    // machine is refused before an address is built.
    auto remote = client.authorization_request({"openid"}, "http://evil.example/cb", std::nullopt);
    ASSERT_FALSE(remote);
    EXPECT_TRUE(remote.error().is(gmail_error::invalid_url));
    EXPECT_TRUE(OAuthClient(GoogleSettings{}).authorization_request({}, "http://127.0.0.1:1", {}).error().is(
        login_error::missing_configuration));
}

TEST(OAuthClientTest, RedirectIsCheckedAgainstTheState) {
    // Exactly one of code and error is set in each case. The state is checked first: access_denied
    // with the right state is a cancel, but without a state it is a mismatch, and so is a code
    // without one. The first case also shows that the code is decoded, from 4%2Fabc to 4/abc.
    struct Case {
        std::string query;
        std::optional<std::string> code;
        std::optional<login_error> error;
    } cases[] = {
        {"code=4%2Fabc&state=S1", "4/abc", std::nullopt},
        {"state=S1&code=c&scope=openid", "c", std::nullopt},
        {"code=c&state=S2", std::nullopt, login_error::state_mismatch},
        {"code=c", std::nullopt, login_error::state_mismatch},
        {"error=access_denied&state=S1", std::nullopt, login_error::cancel},
        {"error=access_denied", std::nullopt, login_error::state_mismatch},
        {"state=S1", std::nullopt, login_error::missing_code},
    };
    for (const auto& c : cases) {
        auto code = OAuthClient::code_from_redirect(c.query, "S1");
        if (c.code) {
            ASSERT_TRUE(code) << c.query;
            EXPECT_EQ(*code, *c.code);
        } else {
            ASSERT_FALSE(code) << c.query;
            EXPECT_TRUE(code.error().is(*c.error)) << c.query << " " << code.error().text();
        }
    }

    // Only the user's refusal is a cancel; any other error of the server is its own failure, named by its code
    // and never by the page's text.
    struct Failure {
        std::string query;
        std::string shown;
    } failures[] = {
        {"error=invalid_scope&state=S1", "invalid_scope"},
        {"state=S1&error=server_error&error_description=Try+later", "server_error"},
        {"error=%3Cscript%3E&state=S1", "unknown error"},
    };
    for (const auto& f : failures) {
        auto code = OAuthClient::code_from_redirect(f.query, "S1");
        ASSERT_FALSE(code) << f.query;
        // These errors lie in a domain of their own, so a caller that checks for a login cancel
        // does not mistake them for one.
        EXPECT_TRUE(code.error().is_domain(oauth_authorization_domain)) << f.query;
        EXPECT_NE(code.error().text().find(f.shown), std::string::npos) << code.error().text();
        // The description arrives with + for the space and would read "Try later" once decoded; it
        // must be absent, as must the markup of the third sample.
        EXPECT_EQ(code.error().text().find("Try later"), std::string::npos);
        EXPECT_EQ(code.error().text().find("script"), std::string::npos);
    }
}

TEST(UrlCodingTest, LoopbackIsAnAddressOfTheLoopbackNetOrLocalhost) {
    // Plain http is accepted for this machine only, given as an address of the 127 net in four
    // parts, as ::1, or as localhost in any case; https is accepted for a remote host. Names such
    // as 127.0.0.1.attacker.example begin like a loopback address but are ordinary host names, so
    // comparing the start of the text is not enough.
    struct Case {
        const char* url;
        bool acceptable;
    } cases[] = {
        {"http://127.0.0.1:8080/x", true},
        {"http://127.45.6.7/", true},
        {"http://[::1]:9/", true},
        {"http://localhost:1/", true},
        {"http://LOCALHOST/", true},
        {"https://gmail.googleapis.com", true},
        {"http://127.attacker.example/", false},
        {"http://127.0.0.1.attacker.example/", false},
        {"http://127.1/", false},  // not the four-part form
        {"http://128.0.0.1/", false},
        {"http://[::2]/", false},
        {"http://localhost.attacker.example/", false},
        {"http://gmail.googleapis.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_acceptable_service_url(c.url), c.acceptable) << c.url;
}

TEST(MemoryTokenStoreTest, RoundTrip) {
    MemoryTokenStore store;
    EXPECT_FALSE(store.get("z1"));
    // The third set is for the account of the first and differs in each field, so a store that
    // merged the two and did not replace the old one would fail the comparison.
    CVTTokenSet one{"a1", {1}, "r1"}, two{"a2", {2}, "r2"}, newer{"a1b", {3}, "r1b"};
    ASSERT_TRUE(store.set("z1", one));
    ASSERT_TRUE(store.set("z2", two));
    ASSERT_TRUE(store.set("z1", newer));
    EXPECT_EQ(store.get("z1"), newer);
    ASSERT_TRUE(store.remove("z1"));
    // Removing an account that is no longer there succeeds as well, so a caller need not look
    // first and may repeat the step.
    ASSERT_TRUE(store.remove("z1"));
    EXPECT_FALSE(store.get("z1"));
    // The entry of the other account has to come through the overwriting and both removals
    // unchanged.
    EXPECT_EQ(store.get("z2"), two);
    // An empty identifier is refused when storing, since such an entry would belong to no account.
    EXPECT_TRUE(store.set("", one).error().is(data_error::missing_zguid));
}

}  // namespace
}  // namespace vantor
