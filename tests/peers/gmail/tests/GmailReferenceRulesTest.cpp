// The peer answers as Google's Gmail and Calendar reference says, not more leniently: one test
// per rule, each a request and the answer Gmail gives.
#include "PeerFixture.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace vantor::testpeer {
namespace {

// Shared start of most scope names in these tests. The scope for full mail access does not begin
// this way, so it is written out where needed.
const std::string kAuth = "https://www.googleapis.com/auth/";

// Builds a message from Carol to Alice. Each line in `headers` must end in CRLF, because the CRLF
// added after them is the blank line that closes the header block; without it the body would run
// on into the headers. There is no Date unless the caller passes one.
std::string mail(const std::string& headers, const std::string& body = "Text.\r\n") {
    return "From: Carol <carol@vantor.test>\r\nTo: alice@vantor.test\r\n" + headers + "\r\n" + body;
}

// Lets a test name the messages it expects by Subject instead of by id, since the peer hands out
// the ids. Results are sets, so the order of the answer does not matter and two messages with one
// Subject count once.
class GmailReference : public GmailPeer {
protected:
    // List answers carry ids but no headers, so each hit is fetched again for its Subject. `key`
    // names the array to read, "messages" or "drafts"; an answer without that array gives an empty
    // set.
    std::set<std::string> subjects_of(const std::string& list_path, const char* key) {
        std::set<std::string> out;
        auto list = body_of(get(list_path));
        for (const auto& item : list.value(key, json::array())) {
            // A draft has an id of its own and holds the message's id one level down. The messages
            // path below needs the message's id.
            std::string id = item.contains("message") ? item["message"]["id"] : item["id"];
            // Asking for the metadata format with Subject alone leaves one header, so headers[0]
            // is the Subject.
            auto m = body_of(get("/gmail/v1/users/me/messages/" + id + "?format=metadata&metadataHeaders=Subject"));
            out.insert(m["payload"]["headers"][0]["value"].get<std::string>());
        }
        return out;
    }
    // Queries hold spaces, quotes and braces, which have to be percent-encoded to survive in a
    // URL.
    std::set<std::string> search(const std::string& q) {
        return subjects_of("/gmail/v1/users/me/messages?q=" + codec::url_encode(q), "messages");
    }
};

TEST_F(GmailReference, SearchCombinesOrGroupsAndNegationAsGmailDoes) {
    // Raw Subject values, as the API returns them. The report's stays an encoded word because
    // header values are not decoded on the way out.
    const std::string plan = "Project plan", re_plan = "Re: Project plan", re_re_plan = "Re: Re: Project plan",
                      report = "=?utf-8?q?Quarterly_report?=", invite = "Invitation: Kickoff", draft = "Unfinished",
                      spam = "You won a prize", old = "Old news";
    // Each set is the whole result, so an extra hit fails as surely as a missing one. For example
    // -(subject:plan) -in:drafts -subject:kickoff gives the report alone, although the spam and
    // trash messages fit the words too: search passes over those two places unless the query names
    // them. In from:{dan carol} the operator spreads over the group, giving one message from each
    // sender. The two numeric bounds are 86400 seconds apart, exactly one UTC day.
    struct Case {
        std::string q;
        std::set<std::string> subjects;
    } cases[] = {
        {"from:dan OR from:erin", {report, invite}},
        {"{from:dan from:erin}", {report, invite}},
        {"(from:dan OR from:erin) is:starred", {report}},
        {"from:dan OR from:erin is:starred", {report}},  // OR binds tighter than AND, as in Gmail
        {"-{from:dan from:erin} is:unread", {re_plan}},
        {"-(subject:plan) -in:drafts -subject:kickoff", {report}},
        {"subject:(project plan) from:carol", {re_plan}},
        {"from:{dan carol}", {re_plan, report}},
        {"\"ship it\" OR subject:kickoff", {re_plan, invite}},
        // A quoted phrase matches its words side by side and is never an operator, OR or a group.
        {"good ship", {re_plan}},
        {"\"good ship\"", {}},
        {"\"it ship\"", {}},
        {"from:dan \"OR\" from:erin", {}},
        {"\"from:dan\"", {}},
        {"subject:\"project plan\" from:carol", {re_plan}},
        // Unknown operators and words are searched as text, never dropped.
        {"nosuchop:value", {}},
        {"subject:", {}},
        {"frobnicate", {}},
        // Dates are midnight Pacific time; seconds since 1970 stay exact.
        {"before:2024/01/06 in:spam", {spam}},  // 01:00 UTC on the 6th is the 5th in California
        {"after:2024/01/06 in:spam", {}},
        {"after:2023/12/01 in:trash", {}},
        {"before:2023/12/01 in:trash", {old}},
        {"after:1704067200 before:1704153600", {plan}},
        {"in:drafts", {draft}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.q), c.subjects) << c.q;

    // Summer: midnight is 07:00 UTC (daylight time).
    NewMessage summer;
    // Added after the table has run, because these messages from Carol could match open queries
    // such as -{from:dan from:erin} and upset the exact sets there.
    summer.rfc822 = mail("Subject: Summer\r\n");
    summer.internal_date_ms = 1717313400000;  // 2024-06-02T07:30:00Z = 00:30 PDT
    server.add_message(kAlice, summer);
    summer.rfc822 = mail("Subject: Spring\r\n");
    summer.internal_date_ms = 1717309800000;  // 06:30Z = 23:30 PDT on the 1st
    server.add_message(kAlice, summer);
    // Separates daylight time from a fixed winter offset. With eight hours all year, midnight on 2
    // June would be 08:00 UTC and this 07:30 message would fall on the day before. Read as UTC
    // dates, the 06:30 message would wrongly appear here as well.
    EXPECT_EQ(search("after:2024/06/02"), std::set<std::string>{"Summer"});
    // The lower bound keeps the older messages of the mailbox out, so the Spring message stands
    // alone.
    EXPECT_EQ(search("before:2024/06/02 after:2024/05/31"), std::set<std::string>{"Spring"});

    // drafts.list honours q.
    send("POST", "/gmail/v1/users/me/drafts",
         {{"message", {{"raw", codec::base64url_encode("To: bob@vantor.test\r\nSubject: Lunch\r\n\r\nNoon?\r\n")}}}});
    EXPECT_EQ(subjects_of("/gmail/v1/users/me/drafts?q=lunch", "drafts"), std::set<std::string>{"Lunch"});
    // Negation works on drafts too: what remains is the draft that came with the mailbox.
    EXPECT_EQ(subjects_of("/gmail/v1/users/me/drafts?q=-lunch", "drafts"), std::set<std::string>{draft});
}

TEST_F(GmailReference, LabelRulesRefuseWhatGmailRefuses) {
    // This id is used below as a thread id as well, since a thread bears the id of its first
    // message.
    std::string report = message_id_for("from:dan");
    std::string draft_message = body_of(get("/gmail/v1/users/me/drafts"))["drafts"][0]["message"]["id"];
    // One more than the 1000 ids a batch call may name. The same id is repeated, so the limit has
    // to count entries and not distinct messages.
    std::vector<std::string> many(1001, report);
    // An empty `message` means that only the status and the reason are checked, not the wording.
    // The last row is the counterpart to the colour refusals: both of its colours are on the
    // palette, so the call succeeds and shows that colours as such are accepted.
    struct Case {
        const char* name;
        std::string method, path;
        json body;
        long status;
        std::string message;
    } cases[] = {
        {"add SENT", "POST", "/messages/" + report + "/modify", {{"addLabelIds", {"SENT"}}}, 400, "Invalid label: SENT"},
        {"remove DRAFT", "POST", "/messages/" + report + "/modify", {{"removeLabelIds", {"DRAFT"}}}, 400,
         "Invalid label: DRAFT"},
        {"batch add SENT", "POST", "/messages/batchModify", {{"ids", {report}}, {"addLabelIds", {"SENT"}}}, 400,
         "Invalid label: SENT"},
        {"thread add DRAFT", "POST", "/threads/" + report + "/modify", {{"addLabelIds", {"DRAFT"}}}, 400,
         "Invalid label: DRAFT"},
        {"label on a draft", "POST", "/messages/" + draft_message + "/modify", {{"addLabelIds", {"STARRED"}}}, 400, ""},
        {"1001 ids to modify", "POST", "/messages/batchModify", {{"ids", many}, {"addLabelIds", {"STARRED"}}}, 400, ""},
        {"1001 ids to delete", "POST", "/messages/batchDelete", {{"ids", many}}, 400, ""},
        {"colour off the palette", "POST", "/labels",
         {{"name", "Odd"}, {"color", {{"textColor", "#000000"}, {"backgroundColor", "#123456"}}}}, 400, ""},
        {"patched colour off the palette", "PATCH", "/labels/Label_1",
         {{"color", {{"textColor", "#fffffe"}, {"backgroundColor", "#4a86e8"}}}}, 400, ""},
        {"palette colour", "POST", "/labels",
         {{"name", "Even"}, {"color", {{"textColor", "#000000"}, {"backgroundColor", "#fad165"}}}}, 200, ""},
    };
    for (const auto& c : cases) {
        auto r = send(c.method, "/gmail/v1/users/me" + c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // The palette row answers 200 and has no error object to look into.
        if (c.status != 400) continue;
        auto err = body_of(r)["error"];
        EXPECT_EQ(err["errors"][0]["reason"], "invalidArgument") << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(err["message"], c.message) << c.name;
        }
    }
    // Nothing changed by the refused calls.
    EXPECT_EQ(server.message_labels(kAlice, report), (std::vector<std::string>{"INBOX", "UNREAD", "STARRED"}));
    EXPECT_EQ(server.message_labels(kAlice, draft_message), std::vector<std::string>{"DRAFT"});
}

TEST_F(GmailReference, ThreadsJoinByReferencesAndSubjectOnly) {
    // The oldest message of the conversation gives the thread its id, so a message id can be
    // compared with thread_id below.
    std::string plan_thread = message_id_for("from:bob subject:plan");
    // Joining needs both a reference to a message already in the thread and the same subject once
    // reply and forward prefixes, letter case and repeated spaces are set aside. "Fwd: RE: project
    // plan" comes down to "project plan" and joins; the rows after it each lack one of the two
    // conditions.
    struct Case {
        const char* name;
        std::string headers;
        bool joins_plan;
    } cases[] = {
        {"reply", "Subject: Re: Project plan\r\nIn-Reply-To: <plan-2@vantor.test>\r\n", true},
        {"forward by References", "Subject: Fwd: RE: project  plan\r\nReferences: <plan-1@vantor.test>\r\n", true},
        {"same subject, no reference", "Subject: Re: Project plan\r\n", false},
        {"reference, other subject", "Subject: Something else\r\nIn-Reply-To: <plan-3@vantor.test>\r\n", false},
        {"unknown reference", "Subject: Re: Project plan\r\nIn-Reply-To: <nowhere@vantor.test>\r\n", false},
    };
    for (const auto& c : cases) {
        NewMessage m;
        m.rfc822 = mail(c.headers);
        // Comparing the equality with joins_plan checks both directions in one line: a wrong join
        // fails just like a missed one.
        EXPECT_EQ(server.add_message(kAlice, m).thread_id == plan_thread, c.joins_plan) << c.name;
    }

    // A patch series: numbered subjects differ from the cover letter's, so each is its own thread.
    NewMessage cover;
    // The cover letter needs a Message-ID of its own, because the patches refer to it below.
    cover.rfc822 = mail("Subject: [PATCH 0/2] Faster sync\r\nMessage-ID: <cover@vantor.test>\r\n");
    std::string cover_thread = server.add_message(kAlice, cover).thread_id;
    // Collects distinct thread ids. The cover letter and two patches must give three; a patch that
    // joined another thread would leave the set smaller.
    std::set<std::string> threads{cover_thread};
    for (const char* n : {"1", "2"}) {
        NewMessage patch;
        // The reference is valid here, so the differing subject is the one thing that keeps the
        // patch out of the cover letter's thread.
        patch.rfc822 = mail(std::string("Subject: [PATCH ") + n + "/2] Part " + n +
                            "\r\nIn-Reply-To: <cover@vantor.test>\r\nReferences: <cover@vantor.test>\r\n");
        threads.insert(server.add_message(kAlice, patch).thread_id);
    }
    EXPECT_EQ(threads.size(), 3u);

    // A sent message naming a thread joins it only when its headers say so too.
    auto sent = [&](const std::string& headers) {
        std::string raw = "To: carol@vantor.test\r\n" + headers + "\r\nBody\r\n";
        return body_of(send("POST", "/gmail/v1/users/me/messages/send",
                            {{"raw", codec::base64url_encode(raw)}, {"threadId", plan_thread}}))["threadId"];
    };
    // Three combinations: reference and subject both fit, then only the reference, then only the
    // subject. The first alone may land in the named thread.
    EXPECT_EQ(sent("Subject: Re: Project plan\r\nIn-Reply-To: <plan-1@vantor.test>\r\n"), plan_thread);
    EXPECT_NE(sent("Subject: New topic\r\nIn-Reply-To: <plan-1@vantor.test>\r\n"), plan_thread);
    EXPECT_NE(sent("Subject: Re: Project plan\r\n"), plan_thread);
}

TEST_F(GmailReference, EachCallNeedsItsScope) {
    std::string report = message_id_for("from:dan");
    // Rows pair a scope with a call just inside or just outside it. The metadata scope shows the
    // finest split: the same message is readable with format=metadata, but refused in the default
    // format, which includes the body, and a list with q is refused too, since searching would
    // reveal body text.
    struct Case {
        const char* name;
        std::string scope;
        std::string method, path;
        long status;
    } cases[] = {
        {"readonly lists", kAuth + "gmail.readonly", "GET", "/gmail/v1/users/me/messages", 200},
        {"readonly cannot modify", kAuth + "gmail.readonly", "POST", "/gmail/v1/users/me/messages/" + report + "/trash", 403},
        {"modify cannot delete for good", kAuth + "gmail.modify", "DELETE", "/gmail/v1/users/me/messages/" + report, 403},
        {"metadata reads headers", kAuth + "gmail.metadata", "GET", "/gmail/v1/users/me/messages/" + report + "?format=metadata", 200},
        {"metadata cannot read bodies", kAuth + "gmail.metadata", "GET", "/gmail/v1/users/me/messages/" + report, 403},
        {"metadata cannot search", kAuth + "gmail.metadata", "GET", "/gmail/v1/users/me/messages?q=dan", 403},
        {"send only sends", kAuth + "gmail.send", "GET", "/gmail/v1/users/me/labels", 403},
        {"labels scope lists labels", kAuth + "gmail.labels", "GET", "/gmail/v1/users/me/labels", 200},
        {"mail scope is not calendar", "https://mail.google.com/", "GET", "/calendar/v3/calendars/primary/events", 403},
        {"calendar scope", kAuth + "calendar", "GET", "/calendar/v3/calendars/primary/events", 200},
        {"signature needs settings.basic", "https://mail.google.com/", "PATCH",
         "/gmail/v1/users/me/settings/sendAs/alice@vantor.test", 403},
    };
    for (const auto& c : cases) {
        // A fresh token for each row holds that one scope and nothing else; the fixture's default
        // token would hide a missing check.
        std::string t = server.issue_tokens(kAlice, c.scope).access_token;
        // The writing calls send an empty object. They are expected to fail on scope, so the
        // answer has to be 403 and not a complaint about the body.
        auto r = c.method == "GET" ? get(c.path, t) : send(c.method, c.path, json::object(), t);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status != 403) continue;
        EXPECT_EQ(body_of(r)["error"]["errors"][0]["reason"], "insufficientPermissions") << c.name;
        EXPECT_EQ(body_of(r)["error"]["status"], "PERMISSION_DENIED") << c.name;
    }
    // The refused trash and delete calls left the report where it was.
    EXPECT_EQ(server.message_labels(kAlice, report), (std::vector<std::string>{"INBOX", "UNREAD", "STARRED"}));

    // The user unticks a scope on the authorisation page: the grant and the token lack it.
    server.withhold_scopes({"email", kAuth + "calendar"});
    // Nothing has to listen at this address: the client follows no redirects, and the test reads
    // the code from the Location header.
    std::string redirect = "http://127.0.0.1:9/cb";
    auto location = http("GET", url("/o/oauth2/v2/auth?response_type=code&client_id=cid&redirect_uri=" +
                                    codec::url_encode(redirect) + "&scope=" +
                                    codec::url_encode("openid email profile https://mail.google.com/ " + kAuth + "calendar")))
                        .headers["location"];
    std::string code;
    // Only the part after the question mark is a query string. The code is encoded again when it
    // goes into the form body below.
    for (const auto& [k, v] : codec::parse_query(location.substr(location.find('?') + 1)))
        if (k == "code") code = v;
    // The token endpoint takes a form, not JSON, so the fixture's send() does not fit. The
    // redirect address must be the one used in the first step.
    auto granted = body_of(http("POST", url("/token"),
                                "grant_type=authorization_code&client_id=cid&code=" + codec::url_encode(code) +
                                    "&redirect_uri=" + codec::url_encode(redirect),
                                {"Content-Type: application/x-www-form-urlencoded"}));
    // Five scopes were asked for and two withheld; the other three come back in the order of the
    // request.
    EXPECT_EQ(granted["scope"], "openid profile https://mail.google.com/");
    std::string access = granted["access_token"];
    // The scope was requested but not granted, and what was granted is what counts.
    EXPECT_EQ(get("/calendar/v3/calendars/primary/events", access).status, 403);
    auto info = body_of(get("/oauth2/v3/userinfo", access));
    // The address is missing while the name is there: each part of the user info depends on its
    // own scope.
    EXPECT_FALSE(info.contains("email"));
    EXPECT_EQ(info["name"], "Alice Example");
    EXPECT_EQ(body_of(get("/oauth2/v3/userinfo"))["email"], kAlice);  // the fixture's token has email
}

TEST_F(GmailReference, IdsAndHistoryAsGmailHasThem) {
    std::string report = message_id_for("from:dan");
    std::string plan_thread = message_id_for("from:bob subject:plan");
    // Gmail ids are 16 hexadecimal digits; the length is what is checked here.
    EXPECT_EQ(report.size(), 16u);
    EXPECT_GE(history_id().size(), 7u);

    // historyId is a string in JSON. It is turned into a number because text order would be wrong
    // once lengths differ: "1000" sorts before "999".
    auto history_of = [&](const std::string& path) { return std::stoull(body_of(get(path))["historyId"].get<std::string>()); };
    auto message_before = history_of("/gmail/v1/users/me/messages/" + report + "?format=minimal");
    auto thread_before = history_of("/gmail/v1/users/me/threads/" + plan_thread + "?format=minimal");
    // The order of the two changes matters. The report is modified first and the reply joins the
    // plan thread second, so with one shared counter the thread's id must end up above the
    // message's.
    send("POST", "/gmail/v1/users/me/messages/" + report + "/modify", {{"removeLabelIds", {"UNREAD"}}});
    NewMessage reply;
    reply.rfc822 = mail("Subject: Re: Project plan\r\nIn-Reply-To: <plan-1@vantor.test>\r\n");
    server.add_message(kAlice, reply);
    auto message_after = history_of("/gmail/v1/users/me/messages/" + report + "?format=minimal");
    auto thread_after = history_of("/gmail/v1/users/me/threads/" + plan_thread + "?format=minimal");
    EXPECT_GT(message_after, message_before);
    EXPECT_GT(thread_after, thread_before);
    EXPECT_GT(thread_after, message_after);  // one counter for the whole mailbox
    // The reply was the last change, so its number is also the one the profile reports.
    EXPECT_EQ(std::to_string(thread_after), history_id());

    // History is kept for a window: a start id inside it works, an older one gets 404.
    std::string old_start = history_id();
    server.set_history_window(std::chrono::milliseconds(300));
    server.modify_labels(kAlice, report, {"IMPORTANT"}, {});
    auto expired = [&] { return get("/gmail/v1/users/me/history?startHistoryId=" + old_start).status == 404; };
    // Polls every 20 ms instead of sleeping for a fixed time, and gives up after five seconds. The
    // check after the loop asks once more, so running out of time shows as a failure.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !expired() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(expired());
    // Taken right before the change, because it has to be younger than the 300 ms window when
    // history is requested two lines on.
    std::string recent_start = history_id();
    server.modify_labels(kAlice, report, {}, {"IMPORTANT"});
    auto recent = get("/gmail/v1/users/me/history?startHistoryId=" + recent_start);
    EXPECT_EQ(recent.status, 200);
    // One record, the removal of IMPORTANT. Adding that label happened before recent_start and
    // must not show.
    EXPECT_EQ(body_of(recent)["history"].size(), 1u);
}

TEST_F(GmailReference, SnippetsAndBodiesAsGmailReadsThem) {
    // Some literals are split, as in "\xE9" "crit", because a hex escape takes in every hex digit
    // that follows and the c would become part of it. The Latin-1 byte EB comes out as the UTF-8
    // pair C3 AB. In the HTML row, a reader that ended the tag at the first '>' would leave
    // quuxtitle in the text, so that word must not be found.
    struct Case {
        const char* name;
        std::string rfc822;
        std::string snippet;
        std::string search;  // a word of the body that search must find
        std::string unseen = {};  // a word of the markup that search must not find
    } cases[] = {
        {"escaped", mail("Subject: a\r\n", "It's <b>bold</b> & \"quoted\"\r\n"),
         "It&#39;s &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;", "bold"},
        {"latin-1", mail("Subject: b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n", "Jo\xEBl a \xE9" "crit\r\n"),
         "Jo\xC3\xABl a \xC3\xA9" "crit", "\xC3\xA9" "crit"},
        {"inline text with a filename",
         mail("Subject: c\r\nContent-Type: text/plain; name=note.txt\r\nContent-Disposition: inline; filename=note.txt\r\n",
              "Inline words\r\n"),
         "Inline words", "inline"},
        {"html with '>' in quoted attributes",
         mail("Subject: d\r\nContent-Type: text/html\r\n",
              "<p title=\"a > quuxtitle\" data-x='b > quuxdata'>Shown <a href=\"x?a>b\">words</a></p>\r\n"),
         "Shown words", "shown", "quuxtitle"},
    };
    for (const auto& c : cases) {
        NewMessage m;
        m.rfc822 = c.rfc822;
        std::string id = server.add_message(kAlice, m).id;
        auto full = body_of(get("/gmail/v1/users/me/messages/" + id));
        EXPECT_EQ(full["snippet"], c.snippet) << c.name;
        auto hits = body_of(get("/gmail/v1/users/me/messages?q=" + codec::url_encode(c.search)));
        bool found = false;
        // The word may occur in other messages too, so the test looks for this id among the hits
        // instead of expecting a single one.
        for (const auto& h : hits.value("messages", json::array())) found |= h["id"] == id;
        EXPECT_TRUE(found) << c.name;
        if (!c.unseen.empty()) {
            auto unseen = body_of(get("/gmail/v1/users/me/messages?q=" + codec::url_encode(c.unseen)));
            // With no hits the answer has no "messages" array at all, not an empty one.
            EXPECT_FALSE(unseen.contains("messages")) << c.name;
        }
    }

    // A file loaded from an mbox export: the envelope line is no header; a Date that cannot be read
    // gives the time the message was added.
    auto folder = std::filesystem::temp_directory_path() / ("peer-mbox-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The unnamed stream is destroyed at the end of the statement, which writes the file out and
    // closes it before load_mailbox reads the folder.
    std::ofstream(folder / "manifest.json") << R"({"email": "mbox@vantor.test"})";
    // The first line starts with "From " and no colon, the mark of an mbox envelope. The lines end
    // in a bare LF, unlike the CRLF messages above.
    std::ofstream(folder / "1.eml") << "From carol@vantor.test Mon Jan  1 10:00:00 2024\n"
                                       "From: Carol <carol@vantor.test>\nSubject: Exported\nDate: sometime soon\n\nBody\n";
    // A second server beside the fixture's holds this one message, so messages[0] can only be
    // that. The fixture's get() points at its own server, hence the direct http() calls.
    GmailTestServer other;
    other.load_mailbox(folder);
    ASSERT_TRUE(other.start());
    std::string t = other.issue_token("mbox@vantor.test");
    auto list = body_of(http("GET", other.base_url() + "/gmail/v1/users/me/messages", {}, {"Authorization: Bearer " + t}));
    auto msg = body_of(http("GET", other.base_url() + "/gmail/v1/users/me/messages/" + list["messages"][0]["id"].get<std::string>(),
                            {}, {"Authorization: Bearer " + t}));
    std::filesystem::remove_all(folder);
    // An envelope line taken for a header would come first here and push the real From down.
    EXPECT_EQ(msg["payload"]["headers"][0]["name"], "From");
    EXPECT_EQ(msg["payload"]["headers"][0]["value"], "Carol <carol@vantor.test>");
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // internalDate is milliseconds as a string. A minute either way leaves room for a slow
    // machine, yet is far from the envelope's date in January 2024.
    EXPECT_NEAR(double(std::stoll(msg["internalDate"].get<std::string>())), double(now_ms), 60000.0);
}

TEST_F(GmailReference, RateLimitsAnswerAsGmailDoes) {
    // A retry_after of -1 means that no such header is sent, and `header` is then empty. The same
    // reason appears with two statuses, so a client cannot judge by the status alone.
    struct Case {
        int status;
        std::string reason;
        int retry_after;
        std::string header;
    } cases[] = {
        {429, "rateLimitExceeded", -1, ""},
        {403, "userRateLimitExceeded", -1, ""},
        {403, "rateLimitExceeded", -1, ""},
        {429, "rateLimitExceeded", 5, "5"},  // a test may still want the header
    };
    for (const auto& c : cases) {
        // The fault strikes once, so the request below uses it up and each row starts afresh.
        server.inject_fault(fault("/gmail/v1/users/me/labels", c.status, [&](Fault& f) {
            f.reason = c.reason;
            f.retry_after_seconds = c.retry_after;
        }));
        auto r = get("/gmail/v1/users/me/labels");
        EXPECT_EQ(r.status, c.status);
        // Checks count() first because a missing header is the expected case in three rows; the
        // empty string stands for it.
        EXPECT_EQ(r.headers.count("retry-after") ? r.headers["retry-after"] : "", c.header) << c.reason;
        // The waiting time is given in the message text even when the header is absent.
        EXPECT_NE(body_of(r)["error"]["message"].get<std::string>().find("Retry after "), std::string::npos) << c.reason;
    }

    // Past the per-user limit of requests in progress: 429 at once.
    server.set_concurrent_request_limit(1);
    // Status 0 with a delay slows the call without failing it: it still ends in 200, after holding
    // its slot for half a second.
    server.inject_fault(fault("/gmail/v1/users/me/profile", 0, [](Fault& f) { f.delay = std::chrono::milliseconds(500); }));
    // std::launch::async forces a thread of its own. A deferred call would not start before
    // slow.get(), and the wait below would run its full ten seconds.
    auto slow = std::async(std::launch::async, [&] { return get("/gmail/v1/users/me/profile").status; });
    // Refused once the slow call holds its slot: wait for that, so no call races it for the slot.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         server.requests_in_progress(kAlice) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must be answered while the slow call is still in its delay, for the limit of one is reached
    // only during that time.
    auto refused = get("/gmail/v1/users/me/labels");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(body_of(refused)["error"]["message"], "Too many concurrent requests for user");
    // The limit is counted per user, so Bob gets through. The delay does not hit him either, since
    // the slow call used up the fault.
    EXPECT_EQ(get("/gmail/v1/users/me/profile", server.issue_token(kBob)).status, 200);  // another user
    // Waits for the slow call to end. After that the slot is free again and the last request
    // succeeds.
    EXPECT_EQ(slow.get(), 200);
    EXPECT_EQ(get("/gmail/v1/users/me/labels").status, 200);
}

TEST_F(GmailReference, BatchPartsAndRawBodiesAreStrict) {
    // The boundary in this header has to match the "b" that the bodies below are built with.
    auto post_batch = [&](const std::string& body) {
        return http("POST", url("/batch/gmail/v1"), body,
                    {"Authorization: Bearer " + token, "Content-Type: multipart/mixed; boundary=b"});
    };
    // The status is that of the whole batch: a part of the wrong form refuses the request as such,
    // instead of giving an error inside the answer. The text/plain body is written by hand because
    // batch_body always labels its parts application/http.
    struct Case {
        const char* name;
        std::string body;
        long status;
    } cases[] = {
        {"good", batch_body("b", {"GET /gmail/v1/users/me/labels/INBOX"}), 200},
        {"absolute URL", batch_body("b", {"GET https://gmail.googleapis.com/gmail/v1/users/me/labels/INBOX"}), 400},
        {"no application/http", "--b\r\nContent-Type: text/plain\r\n\r\nGET /gmail/v1/users/me/labels/INBOX\r\n--b--\r\n", 400},
        {"no request line", batch_body("b", {"hello"}), 400},
    };
    for (const auto& c : cases) EXPECT_EQ(post_batch(c.body).status, c.status) << c.name;

    std::string raw = "To: bob@vantor.test\r\nSubject: \xfb\xff\r\n\r\n\xff\xfe\r\n";  // encodes with + and /
    std::string standard = codec::base64_encode(raw);
    // Guards the check that follows. Without a + or / the text would not show which alphabet it
    // uses, and a refusal would prove nothing.
    ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
    auto refused = send("POST", "/gmail/v1/users/me/messages/send", {{"raw", standard}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(body_of(refused)["error"]["errors"][0]["reason"], "invalidArgument");
    // The same bytes in the URL alphabet are accepted, so the refusal was about the encoding and
    // not the content.
    EXPECT_EQ(send("POST", "/gmail/v1/users/me/messages/send", {{"raw", codec::base64url_encode(raw)}}).status, 200);
}

// Uses no fixture, because it serves a generated mailbox and not the small one.
TEST(GmailPeerGenerator, BuildsTheSameRealisticMailboxEveryTime) {
    auto base = std::filesystem::temp_directory_path() / ("peer-gen-" + std::to_string(::getpid()));
    GmailTestServer::generate_mailbox(base / "a", 400);
    GmailTestServer::generate_mailbox(base / "b", 400);
    std::size_t files = 0;
    // Compares the two runs byte by byte under the same file names. A clock value or an unseeded
    // random number in the generator would show up here.
    for (const auto& e : std::filesystem::directory_iterator(base / "a" / "bench")) {
        ++files;
        EXPECT_EQ(read_file(e.path()), read_file((base / "b" / "bench" / e.path().filename()).string())) << e.path();
    }
    EXPECT_EQ(files, 401u);  // and the manifest

    ServerOptions options;
    // The loop over threads below makes one request per thread, which a quota could cut short.
    options.quota_enabled = false;
    GmailTestServer server(options);
    server.load_mailbox(base / "a");
    // Deleted before the server starts, so the answers below must come from what load_mailbox has
    // read in.
    std::filesystem::remove_all(base);
    ASSERT_TRUE(server.start());
    std::string t = server.issue_token("bench@vantor.test");
    auto get = [&](const std::string& path) {
        return body_of(http("GET", server.base_url() + path, {}, {"Authorization: Bearer " + t}));
    };
    auto profile = get("/gmail/v1/users/me/profile");
    EXPECT_EQ(profile["messagesTotal"], 400);
    int threads = profile["threadsTotal"];
    // Bounds rather than exact counts, so the generator's details may change. Fewer than 200
    // threads for 400 messages means more than two messages per thread on average; more than 20
    // means fewer than 20.
    EXPECT_LT(threads, 200);
    EXPECT_GT(threads, 20);
    std::size_t longest = 0;
    // One page is enough: 500 is above the limit of 200 threads just checked, so no page token has
    // to be followed.
    auto list = get("/gmail/v1/users/me/threads?maxResults=500");
    for (const auto& th : list["threads"])
        longest = std::max(longest, get("/gmail/v1/users/me/threads/" + th["id"].get<std::string>() + "?format=minimal")["messages"].size());
    // At least one long conversation of 11 to 30 messages must exist.
    EXPECT_GT(longest, 10u);
    EXPECT_LE(longest, 30u);
    EXPECT_GT(get("/gmail/v1/users/me/messages?q=has:attachment")["resultSizeEstimate"].get<int>(), 20);
    EXPECT_GT(get("/gmail/v1/users/me/messages?q=label:work")["resultSizeEstimate"].get<int>(), 10);
    // Accented words travel as percent-encoded UTF-8 and must match text in the generated
    // messages.
    EXPECT_GT(get("/gmail/v1/users/me/messages?q=" + codec::url_encode("déjà"))["resultSizeEstimate"].get<int>(), 20);
}

}  // namespace
}  // namespace vantor::testpeer
