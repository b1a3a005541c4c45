// The peer's test fixture: the small mailbox in tests/mailbox served over real HTTP on loopback.
#pragma once

#include "GmailTestServer.h"
#include "HttpClient.h"
#include "../src/Codec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace vantor::testpeer {

using nlohmann::json;
using testing::http;
using testing::HttpResult;

inline const std::string kAlice = "alice@vantor.test";
inline const std::string kBob = "bob@vantor.test";
inline const std::string kMailbox = VANTOR_GMAIL_TEST_MAILBOX;

// Binary mode keeps CRLF intact for comparisons. A file that cannot be opened reads as an empty
// string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An empty body becomes JSON null; a body that is not JSON makes parse throw, which fails the
// test.
inline json body_of(const HttpResult& r) { return r.body.empty() ? json() : json::parse(r.body); }

// Each test gets its own server with a freshly loaded mailbox, so changes made in one do not reach
// another.
class GmailPeer : public ::testing::Test {
protected:
    void SetUp() override {
        server.load_mailbox(kMailbox);
        ASSERT_TRUE(server.start());
        token = server.issue_token(kAlice);
    }

    static ServerOptions options() {
        ServerOptions o;
        o.quota_enabled = false;  // the quota test switches it on
        return o;
    }

    std::string url(const std::string& path) const { return server.base_url() + path; }
    // An empty `t` means Alice's token from SetUp, so a request made through these helpers carries
    // a token in any case.
    std::vector<std::string> auth(const std::string& t = {}) const { return {"Authorization: Bearer " + (t.empty() ? token : t)}; }

    HttpResult get(const std::string& path, const std::string& t = {}) { return http("GET", url(path), {}, auth(t)); }
    HttpResult send(const std::string& method, const std::string& path, const json& body, const std::string& t = {}) {
        auto headers = auth(t);
        headers.push_back("Content-Type: application/json");
        return http(method, url(path), body.dump(), headers);
    }

    std::string message_id_for(const std::string& q) {
        auto r = body_of(get("/gmail/v1/users/me/messages?q=" + codec::url_encode(q)));
        // The query must match exactly one message, or the id would depend on list order. EXPECT
        // is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(r.value("resultSizeEstimate", 0), 1) << q;
        return r["messages"][0]["id"];
    }

    std::string history_id() { return body_of(get("/gmail/v1/users/me/profile"))["historyId"]; }

    // The Subject of the first message of every listed thread.
    std::set<std::string> thread_subjects(const std::string& query) {
        std::set<std::string> out;
        auto list = body_of(get("/gmail/v1/users/me/threads?" + query));
        for (const auto& t : list.value("threads", json::array())) {
            auto thread = body_of(get("/gmail/v1/users/me/threads/" + t["id"].get<std::string>() +
                                      "?format=metadata&metadataHeaders=Subject"));
            out.insert(thread["messages"][0]["payload"]["headers"][0]["value"].get<std::string>());
        }
        return out;
    }

    // options() is static because it is called here while the fixture is still being constructed.
    GmailTestServer server{options()};
    std::string token;
};

// A fault that strikes once, adjusted by `tune`.
template <class F>
inline Fault fault(const std::string& prefix, int status, F&& tune) {
    Fault f;
    f.path_prefix = prefix;
    f.status = status;
    f.times = 1;
    // Runs last, so `tune` can override the values set above, including the single strike.
    tune(f);
    return f;
}

// Numbers the Content-IDs from item1 in the order of `requests`. The boundary with two trailing
// dashes closes the batch.
inline std::string batch_body(const std::string& boundary, const std::vector<std::string>& requests) {
    std::string body;
    for (std::size_t i = 0; i < requests.size(); ++i)
        body += "--" + boundary + "\r\nContent-Type: application/http\r\nContent-ID: <item" + std::to_string(i + 1) +
                ">\r\n\r\n" + requests[i] + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// Status codes of the parts, in order, keyed by their Content-ID.
inline std::vector<std::pair<std::string, int>> batch_parts(const HttpResult& r) {
    std::vector<std::pair<std::string, int>> out;
    std::size_t pos = 0;
    while ((pos = r.body.find("Content-ID: ", pos)) != std::string::npos) {
        std::size_t eol = r.body.find("\r\n", pos);
        // 12 is the length of "Content-ID: ", and 9 below that of "HTTP/1.1 ".
        std::string id = r.body.substr(pos + 12, eol - pos - 12);
        // Searching from the end of the Content-ID line finds the status of this same part, not of
        // the one before.
        std::size_t status = r.body.find("HTTP/1.1 ", eol);
        out.emplace_back(id, std::stoi(r.body.substr(status + 9, 3)));
        pos = eol;
    }
    return out;
}

}  // namespace vantor::testpeer
