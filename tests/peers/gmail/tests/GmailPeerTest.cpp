// The peer over real HTTP on loopback, against the small mailbox in tests/mailbox.
#include "PeerFixture.h"

#include <chrono>

namespace vantor::testpeer {
namespace {

// The S256 challenge is the base64url form of the verifier's SHA-256. The authorisation request
// carries only this hash, and the token request later shows the verifier that hashes to it.
std::string pkce_challenge(const std::string& verifier) { return codec::sha256_base64url(verifier); }

// Walks one client through the whole sign-in: authorize returns the redirect, code_of takes the
// code out of it, exchange trades it for tokens. The later steps depend on the tokens of the
// earlier ones, so their order matters.
TEST_F(GmailPeer, AuthorisationCodeExchangeChecksPkceAndIssuesWorkingTokens) {
    // Nothing has to listen at this address: the tests read the redirect's Location header and do
    // not follow it.
    const std::string redirect = "http://127.0.0.1:9/callback";
    // The extra text goes at the end of the query, for example "&login_hint=...". A refusal comes
    // back as a redirect too, so the 302 check holds for both outcomes and the caller looks into
    // the returned location.
    auto authorize = [&](const std::string& extra) {
        auto r = http("GET", url("/o/oauth2/v2/auth?response_type=code&client_id=cid&state=s%201&scope=openid%20email%20profile%20https%3A%2F%2Fmail.google.com%2F"
                                 "&redirect_uri=" + codec::url_encode(redirect) +
                                 "&code_challenge_method=S256&code_challenge=" + pkce_challenge("the-verifier") + extra));
        EXPECT_EQ(r.status, 302);
        return r.headers["location"];
    };
    // Returns an empty string when the redirect carries no code, as after a refusal.
    auto code_of = [](const std::string& location) {
        auto q = location.substr(location.find('?') + 1);
        for (const auto& [k, v] : codec::parse_query(q))
            if (k == "code") return v;
        return std::string();
    };
    // verifier_field is the whole "&code_verifier=..." piece and not just its value, so an empty
    // string leaves the field out and the table can tell a missing verifier from a wrong one.
    auto exchange = [&](const std::string& code, const std::string& verifier_field) {
        return http("POST", url("/token"),
                    "grant_type=authorization_code&client_id=cid&code=" + codec::url_encode(code) +
                        "&redirect_uri=" + codec::url_encode(redirect) + verifier_field,
                    {"Content-Type: application/x-www-form-urlencoded"});
    };

    std::string location = authorize("");
    EXPECT_TRUE(location.starts_with(redirect + "?")) << location;
    // The state must come back with its space still encoded as %20, so that the client decodes the
    // same value it sent.
    EXPECT_NE(location.find("state=s%201"), std::string::npos) << location;

    struct Case {
        const char* name;
        std::string verifier_field;
        long status;
        std::string error;
    } cases[] = {
        {"wrong verifier", "&code_verifier=another", 400, "invalid_grant"},
        {"no verifier", "", 400, "invalid_grant"},
        {"good verifier", "&code_verifier=the-verifier", 200, ""},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh code. With a shared one, a row could fail because an earlier row
        // had used the code, and not because of its verifier.
        auto r = exchange(code_of(authorize("")), c.verifier_field);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(body_of(r)["error"], c.error) << c.name;
        }
    }

    // A good exchange: the token works, the code cannot be used twice, refresh and revoke work.
    std::string code = code_of(authorize(""));
    auto granted = body_of(exchange(code, "&code_verifier=the-verifier"));
    std::string access = granted["access_token"], refresh = granted["refresh_token"];
    EXPECT_EQ(granted["token_type"], "Bearer");
    EXPECT_EQ(granted["expires_in"], 3600);
    // The same code and the same verifier as the exchange above: the only difference is that the
    // code has been spent.
    EXPECT_EQ(exchange(code, "&code_verifier=the-verifier").status, 400);
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/profile", access))["emailAddress"], kAlice);

    auto info = body_of(get("/oauth2/v3/userinfo", access));
    EXPECT_EQ(info["email"], kAlice);
    EXPECT_EQ(info["given_name"], "Alice");
    // The picture field is a complete URL, so it is fetched without url(), and without a token, as
    // an image view would do.
    auto picture = http("GET", info["picture"].get<std::string>());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers["content-type"], "image/png");
    // The two userinfo versions give the same account identifier under different names: "id" in
    // v1, "sub" in v3.
    EXPECT_EQ(body_of(get("/oauth2/v1/userinfo", access))["id"], info["sub"]);

    // The refresh goes to another token path than the code exchange did, so this also checks that
    // both paths work. It needs neither the redirect address nor the verifier.
    auto refreshed = body_of(http("POST", url("/oauth2/v4/token"),
                                  "grant_type=refresh_token&client_id=cid&refresh_token=" + codec::url_encode(refresh),
                                  {"Content-Type: application/x-www-form-urlencoded"}));
    std::string access2 = refreshed["access_token"];
    EXPECT_EQ(get("/gmail/v1/users/me/profile", access2).status, 200);

    auto introspect = [&](const std::string& t) {
        return body_of(http("POST", url("/oauth2/introspect"), "token=" + codec::url_encode(t),
                            {"Content-Type: application/x-www-form-urlencoded"}));
    };
    EXPECT_EQ(introspect(access2)["active"], true);
    EXPECT_EQ(introspect(access2)["email"], kAlice);

    EXPECT_EQ(http("POST", url("/revoke"), "token=" + codec::url_encode(refresh),
                   {"Content-Type: application/x-www-form-urlencoded"}).status, 200);
    // Only the refresh token was revoked, yet the access token obtained from it stops working too.
    // Introspection reports this as active false and still answers with a JSON body.
    EXPECT_EQ(get("/gmail/v1/users/me/profile", access2).status, 401);
    EXPECT_EQ(introspect(access2)["active"], false);

    // login_hint picks the account that approves; an unknown one is refused.
    auto bob = body_of(exchange(code_of(authorize("&login_hint=bob%40vantor.test")), "&code_verifier=the-verifier"));
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/profile", bob["access_token"]))["emailAddress"], kBob);
    // The refusal reaches the client as an error parameter on the redirect, not as an HTTP error
    // page.
    EXPECT_NE(authorize("&login_hint=nobody%40vantor.test").find("error=access_denied"), std::string::npos);

    // Without a hint, the account the user picked on the page approves; a hint still wins.
    server.sign_in_as(kBob);
    auto picked = body_of(exchange(code_of(authorize("")), "&code_verifier=the-verifier"));
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/profile", picked["access_token"]))["emailAddress"], kBob);
    auto hinted = body_of(exchange(code_of(authorize("&login_hint=alice%40vantor.test")), "&code_verifier=the-verifier"));
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/profile", hinted["access_token"]))["emailAddress"], kAlice);
}

// With prompt=select_account and no hint, the server picks an account that this client has not
// signed in yet. The calls therefore build on each other: a repeated call with the same client id
// gives another account.
TEST_F(GmailPeer, TheAccountChooserPicksEachAccountWithoutASignInInTurn) {
    const std::string redirect = "http://127.0.0.1:9/callback";
    // Runs a complete sign-in for one client id and returns the address of the mailbox the new
    // token opens, which tells which account was picked.
    auto signed_in = [&](const std::string& client) {
        auto r = http("GET", url("/o/oauth2/v2/auth?response_type=code&prompt=select_account&scope=openid%20email%20https%3A%2F%2Fmail.google.com%2F&client_id=" +
                                 client + "&redirect_uri=" + codec::url_encode(redirect) +
                                 "&code_challenge_method=S256&code_challenge=" + pkce_challenge("v")));
        std::string code;
        for (const auto& [k, v] : codec::parse_query(r.headers["location"].substr(r.headers["location"].find('?') + 1)))
            if (k == "code") code = v;
        auto tokens = body_of(http("POST", url("/token"),
                                   "grant_type=authorization_code&code_verifier=v&client_id=" + client + "&code=" +
                                       codec::url_encode(code) + "&redirect_uri=" + codec::url_encode(redirect),
                                   {"Content-Type: application/x-www-form-urlencoded"}));
        return body_of(get("/gmail/v1/users/me/profile", tokens["access_token"]))["emailAddress"].get<std::string>();
    };
    // For "cid" the first call takes Alice and the second Bob. "other" starts again with Alice,
    // because the record of sign-ins is kept by client id.
    EXPECT_EQ(signed_in("cid"), kAlice);
    EXPECT_EQ(signed_in("cid"), kBob) << "the second account is added, not the first again";
    EXPECT_EQ(signed_in("other"), kAlice) << "another client has its own sign-ins";
}

TEST_F(GmailPeer, RefusesCallsWithoutAValidToken) {
    // A token that was valid and then expired by hand gives the expired case without waiting for
    // its lifetime to pass.
    std::string expired = server.issue_token(kAlice);
    server.expire_access_token(expired);
    // The rows separate the two kinds of refusal: 401 when the token identifies nobody, 403 when a
    // valid token asks for another user's mailbox. The last row shows that the user's own address
    // works in place of "me".
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string path;
        long status;
    } cases[] = {
        {"no token", {}, "/gmail/v1/users/me/labels", 401},
        {"unknown token", {"Authorization: Bearer nonsense"}, "/gmail/v1/users/me/labels", 401},
        {"expired token", {"Authorization: Bearer " + expired}, "/gmail/v1/users/me/labels", 401},
        {"another user's mailbox", {"Authorization: Bearer " + token}, "/gmail/v1/users/bob@vantor.test/labels", 403},
        {"own address as user id", {"Authorization: Bearer " + token}, "/gmail/v1/users/alice@vantor.test/labels", 200},
    };
    for (const auto& c : cases) {
        // Uses http and not the fixture's get, because get sends a token of its own and these rows
        // must control the header fully.
        auto r = http("GET", url(c.path), {}, c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        // The fields below describe an authentication error, so the 403 and 200 rows end with
        // their status check.
        if (c.status != 401) continue;
        auto err = body_of(r)["error"];
        EXPECT_EQ(err["code"], 401) << c.name;
        EXPECT_EQ(err["status"], "UNAUTHENTICATED") << c.name;
        EXPECT_EQ(err["errors"][0]["reason"], "authError") << c.name;
        EXPECT_EQ(err["errors"][0]["location"], "Authorization") << c.name;
        EXPECT_EQ(err["errors"][0]["locationType"], "header") << c.name;
    }
    // The log keeps what was asked, never the token itself.
    for (const auto& logged : server.requests())
        for (const auto& [name, value] : logged.headers)
            if (name == "Authorization") {
                // Covers the requests made above, the unknown and the expired token included: the
                // log hides a token whether or not it was accepted.
                EXPECT_EQ(value, "Bearer <token>");
            }
}

// The label list and a single label are two different views: the list leaves out the counters,
// which a client gets only by asking for one label at a time.
TEST_F(GmailPeer, LabelsListWithoutCountersGetWithCountersAndChange) {
    auto labels = body_of(get("/gmail/v1/users/me/labels"))["labels"];
    std::map<std::string, json> by_id;
    // These are the only fields the list may hold. A counter such as messagesTotal appearing there
    // fails the loop below.
    const std::set<std::string> list_fields{"id", "name", "messageListVisibility", "labelListVisibility", "type", "color"};
    for (const auto& l : labels) {
        by_id[l["id"]] = l;
        for (const auto& [field, value] : l.items()) EXPECT_TRUE(list_fields.count(field)) << l["id"] << " " << field;
    }
    // An id absent from the list gives a null value from by_id, so the comparison fails and names
    // the id instead of crashing.
    for (const char* id : {"INBOX", "SENT", "DRAFT", "SPAM", "TRASH", "STARRED", "UNREAD", "IMPORTANT", "CATEGORY_SOCIAL"})
        EXPECT_EQ(by_id[id]["type"], "system") << id;
    EXPECT_EQ(by_id["Label_1"]["name"], "Projects");
    EXPECT_EQ(by_id["Label_1"]["type"], "user");
    EXPECT_EQ(by_id["Label_1"]["color"]["backgroundColor"], "#4a86e8");
    // Label_1: the first two messages of the plan thread, one of them unread.
    auto projects = body_of(get("/gmail/v1/users/me/labels/Label_1"));
    EXPECT_EQ(projects["messagesTotal"], 2);
    EXPECT_EQ(projects["messagesUnread"], 1);
    EXPECT_EQ(projects["threadsTotal"], 1);
    // One unread message is enough to make a thread unread: of the two messages here one is read,
    // and the thread still counts.
    EXPECT_EQ(projects["threadsUnread"], 1);
    auto inbox = body_of(get("/gmail/v1/users/me/labels/INBOX"));
    EXPECT_EQ(inbox["messagesTotal"], 4);
    // Four inbox messages make three threads, so two of the messages share one.
    EXPECT_EQ(inbox["threadsTotal"], 3);

    // In these JSON initialisers each inner {key, value} pair becomes an object member. The extra
    // pair of braces is what makes the whole an object.
    auto created = send("POST", "/gmail/v1/users/me/labels",
                        {{"name", "Receipts"}, {"color", {{"textColor", "#000000"}, {"backgroundColor", "#fad165"}}}});
    ASSERT_EQ(created.status, 200);
    std::string id = body_of(created)["id"];
    EXPECT_EQ(id, "Label_3");
    // Label names are compared without regard to case, so "receipts" collides with "Receipts".
    // This has to come before the rename below, which frees the name.
    EXPECT_EQ(send("POST", "/gmail/v1/users/me/labels", {{"name", "receipts"}}).status, 409);
    EXPECT_EQ(body_of(send("PATCH", "/gmail/v1/users/me/labels/" + id, {{"name", "Bills"}}))["name"], "Bills");
    // A system label cannot be renamed. The refusal is a 400, unlike the 409 for a name already
    // taken.
    EXPECT_EQ(send("PATCH", "/gmail/v1/users/me/labels/INBOX", {{"name", "X"}}).status, 400);

    std::string plan = message_id_for("subject:\"project plan\" from:bob");
    // The label is put on a message first, so that deleting it has something to take away. The
    // last check then shows that the message keeps no reference to the deleted id.
    server.modify_labels(kAlice, plan, {id}, {});
    EXPECT_EQ(http("DELETE", url("/gmail/v1/users/me/labels/" + id), {}, auth()).status, 204);
    EXPECT_EQ(get("/gmail/v1/users/me/labels/" + id).status, 404);
    auto labels_now = server.message_labels(kAlice, plan);
    EXPECT_EQ(std::count(labels_now.begin(), labels_now.end(), id), 0);
}

TEST_F(GmailPeer, ThreadsListFollowsSearchOperatorsAndPages) {
    // The report's subject is written in its encoded form because the comparison is with the
    // header as stored, not with decoded text.
    const std::string plan = "Project plan", report = "=?utf-8?q?Quarterly_report?=", invite = "Invitation: Kickoff",
                      draft = "Unfinished", spam = "You won a prize", old = "Old news";
    // A thread matches when one of its messages does. That is why the plan thread, which has read
    // and unread messages, appears for both is:unread and -is:unread. Naming spam or trash
    // outright, by in:spam or labelIds=TRASH, finds those threads without includeSpamTrash.
    struct Case {
        std::string query;
        std::set<std::string> subjects;
    } cases[] = {
        {"", {plan, report, invite, draft}},
        {"q=project", {plan}},  // spam and trash mention it too, but are left out
        {"q=project&includeSpamTrash=true", {plan, spam, old}},
        {"q=from:dan", {report}},
        {"q=to:bob", {plan, draft}},
        {"q=" + codec::url_encode("subject:kickoff"), {invite}},
        {"q=is:unread", {plan, report, invite}},
        {"q=-is:unread", {plan, draft}},
        {"q=label:projects", {plan}},
        {"q=in:spam", {spam}},
        {"q=" + codec::url_encode("is:starred has:attachment"), {report}},
        {"q=" + codec::url_encode("\"ship it\""), {plan}},
        {"q=" + codec::url_encode("after:1704326400 before:1704500000"), {report, invite}},
        {"labelIds=INBOX&labelIds=UNREAD", {plan, report, invite}},
        {"labelIds=TRASH", {old}},
    };
    // The date row counts in seconds: 1704326400 is midnight UTC on 4 January 2024, and the
    // report, dated 1704369600, is twelve hours later and so inside the range.
    for (const auto& c : cases) EXPECT_EQ(thread_subjects(c.query), c.subjects) << c.query;

    std::set<std::string> seen;
    std::string page_token;
    int pages = 0;
    // Four threads at three a page give pages of three and one, and the second has no
    // nextPageToken, which ends the loop. The limit of ten pages keeps a token that never runs out
    // from hanging the test.
    do {
        auto page = body_of(get("/gmail/v1/users/me/threads?maxResults=3" +
                                (page_token.empty() ? std::string() : "&pageToken=" + page_token)));
        for (const auto& t : page.value("threads", json::array())) {
            // The insert fails for an id already seen, so a thread repeated on a later page is
            // caught here.
            EXPECT_TRUE(seen.insert(t["id"]).second);
            EXPECT_TRUE(t["historyId"].is_string());
        }
        page_token = page.value("nextPageToken", "");
        ++pages;
    } while (!page_token.empty() && pages < 10);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(seen.size(), 4u);

    // Thread ids are the first message's id; the three plan messages share one thread.
    auto thread = body_of(get("/gmail/v1/users/me/threads/" + message_id_for("subject:\"project plan\" from:bob") +
                              "?format=minimal"));
    EXPECT_EQ(thread["messages"].size(), 3u);
}

// Reads one message in each format and follows its attachments from the part tree to their bytes.
// The report from Dan is used because it has nested parts, an inline image and an attached file.
TEST_F(GmailPeer, MessageFormatsAndAttachments) {
    std::string id = message_id_for("from:dan");
    auto full = body_of(get("/gmail/v1/users/me/messages/" + id));
    // Milliseconds since 1970, given as a string: 1704369600000 is noon UTC on 4 January 2024.
    EXPECT_EQ(full["internalDate"], "1704369600000");
    EXPECT_TRUE(full["historyId"].is_string());
    EXPECT_TRUE(full["sizeEstimate"].is_number());
    EXPECT_EQ(full["snippet"], "Report attached, chart inline.");
    // p, text and the part members below are references into full, so full must stay alive and
    // unchanged while they are in use.
    const json& p = full["payload"];
    EXPECT_EQ(p["partId"], "");
    EXPECT_EQ(p["mimeType"], "multipart/mixed");
    const json& text = p["parts"][0]["parts"][0]["parts"][0];
    // A part id lists the index taken at each level below the root. The path parts[0], parts[0],
    // parts[0] gives "0.0.0", and the root itself has an empty id.
    EXPECT_EQ(text["partId"], "0.0.0");
    EXPECT_EQ(text["mimeType"], "text/plain");
    EXPECT_EQ(codec::base64_decode(text["body"]["data"].get<std::string>()), "Report attached, chart inline.");

    // Attachments, inline ones included, are served only through attachments.get.
    const std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    // The PNG's size is a fixed number, while the PDF's is taken from the string above, so the
    // size and the content checks cannot drift apart.
    struct Attachment {
        const json& part;
        std::string filename;
        std::size_t size;
    } attachments[] = {{p["parts"][0]["parts"][1], "chart.png", 70}, {p["parts"][1], "report.pdf", pdf.size()}};
    for (const auto& a : attachments) {
        EXPECT_EQ(a.part["filename"], a.filename);
        EXPECT_FALSE(a.part["body"].contains("data")) << a.filename;
        EXPECT_EQ(a.part["body"]["size"], a.size) << a.filename;
        // The id found in the part leads to the bytes. The size must agree in three places: the
        // part, the attachment answer and the decoded data.
        std::string aid = a.part["body"]["attachmentId"];
        auto fetched = body_of(get("/gmail/v1/users/me/messages/" + id + "/attachments/" + aid));
        EXPECT_EQ(fetched["size"], a.size) << a.filename;
        std::string bytes = codec::base64_decode(fetched["data"].get<std::string>());
        EXPECT_EQ(bytes.size(), a.size) << a.filename;
        // Only the PDF's content is spelled out in this test, so the image is checked by its size
        // alone.
        if (a.filename == "report.pdf") {
            EXPECT_EQ(bytes, pdf);
        }
    }
    EXPECT_EQ(get("/gmail/v1/users/me/messages/" + id + "/attachments/nope").status, 404);

    // Header names are matched without regard to case: the request says "from", and the answer
    // holds the header as the message spells it, "From".
    auto metadata = body_of(get("/gmail/v1/users/me/messages/" + id + "?format=metadata&metadataHeaders=Subject&metadataHeaders=from"));
    std::set<std::string> names;
    for (const auto& h : metadata["payload"]["headers"]) names.insert(h["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"From", "Subject"}));
    EXPECT_FALSE(metadata["payload"].contains("parts"));

    auto raw = body_of(get("/gmail/v1/users/me/messages/" + id + "?format=raw"));
    // The raw form must equal the mailbox file byte for byte, so the server may not normalise
    // headers or line ends on the way.
    EXPECT_EQ(codec::base64_decode(raw["raw"].get<std::string>()), read_file(kMailbox + "/alice/04-report.eml"));
    EXPECT_FALSE(raw.contains("payload"));

    auto minimal = body_of(get("/gmail/v1/users/me/messages/" + id + "?format=minimal"));
    EXPECT_FALSE(minimal.contains("payload"));
    // The order of the labels counts in this comparison. The extra parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(minimal["labelIds"], (json{"INBOX", "UNREAD", "STARRED"}));

    EXPECT_EQ(get("/gmail/v1/users/me/messages/" + id + "?format=bogus").status, 400);
    // An id that is not hexadecimal is a bad request, 400. A well-formed id that belongs to no
    // message is 404.
    EXPECT_EQ(get("/gmail/v1/users/me/messages/zz-not-hex").status, 400);
    EXPECT_EQ(get("/gmail/v1/users/me/messages/1234abcd").status, 404);

    // Snippets: white space collapsed; HTML without its tags and style, quoted-printable decoded.
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/messages/" + message_id_for("from:bob subject:plan") + "?format=minimal"))["snippet"],
              "Hello Alice, here is the project plan for the quarter.");
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/messages/" + message_id_for("from:carol") + "?format=minimal"))["snippet"],
              "Looks good \u2013 ship it!");
}

// Follows the way a client syncs: remember a history id, let things change, then ask for what came
// after it. The start and mid ids mark two such points, and each query sees only the changes made
// after its own.
TEST_F(GmailPeer, ChangesShowInHistory) {
    std::string start = history_id();
    std::string id = message_id_for("from:carol");
    // One call that both adds and removes labels produces two history records, the addition first.
    // The modify refused with 400 just below leaves no record, so the count stays at two.
    auto modified = body_of(send("POST", "/gmail/v1/users/me/messages/" + id + "/modify",
                                 {{"addLabelIds", {"STARRED"}}, {"removeLabelIds", {"UNREAD"}}}));
    EXPECT_EQ(modified["labelIds"], (json{"INBOX", "Label_1", "STARRED"}));
    EXPECT_EQ(send("POST", "/gmail/v1/users/me/messages/" + id + "/modify", {{"addLabelIds", {"NOPE"}}}).status, 400);

    auto history = body_of(get("/gmail/v1/users/me/history?startHistoryId=" + start));
    ASSERT_EQ(history["history"].size(), 2u);
    // The answer also carries the mailbox's current history id, from which a client can start its
    // next query.
    EXPECT_EQ(history["historyId"], history_id());
    EXPECT_EQ(history["history"][0]["labelsAdded"][0]["labelIds"], json{"STARRED"});
    EXPECT_EQ(history["history"][0]["labelsAdded"][0]["message"]["id"], id);
    EXPECT_EQ(history["history"][1]["labelsRemoved"][0]["labelIds"], json{"UNREAD"});
    // The ids are strings of digits and must be compared as numbers: as text, "9" would sort after
    // "10".
    EXPECT_LT(std::stoull(start), std::stoull(history["history"][0]["id"].get<std::string>()));

    // The peer's side scripted through the API: a reply arrives, then a message goes away.
    std::string mid = history_id();
    NewMessage incoming;
    incoming.rfc822 = "From: Carol <carol@vantor.test>\r\nTo: alice@vantor.test\r\nSubject: Re: Project plan\r\n"
                      "Message-ID: <plan-4@vantor.test>\r\nIn-Reply-To: <plan-3@vantor.test>\r\n\r\nOne more thing.\r\n";
    AddedMessage reply = server.add_message(kAlice, incoming);
    // The reply names the third plan message in In-Reply-To, and its thread id is still that of
    // the first message, from Bob.
    EXPECT_EQ(reply.thread_id, message_id_for("from:bob subject:plan"));
    server.delete_message(kAlice, message_id_for("from:dan"));
    // The expected fields are in the order of the records. Repeated historyTypes widen the filter,
    // and labelId narrows it: with INBOX and the two added types, the deletion drops out by its
    // type.
    struct Case {
        std::string filter;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {"messagesAdded", "messagesDeleted"}},
        {"&historyTypes=messageDeleted", {"messagesDeleted"}},
        {"&labelId=INBOX&historyTypes=messageAdded&historyTypes=labelAdded", {"messagesAdded"}},
        {"&labelId=SPAM", {}},
    };
    for (const auto& c : cases) {
        auto h = body_of(get("/gmail/v1/users/me/history?startHistoryId=" + mid + c.filter));
        std::vector<std::string> fields;
        // An answer without changes has no "history" field, so the default empty array lets the
        // SPAM row end with no fields.
        for (const auto& record : h.value("history", json::array()))
            for (const char* f : {"messagesAdded", "messagesDeleted", "labelsAdded", "labelsRemoved"})
                if (record.contains(f)) fields.push_back(f);
        EXPECT_EQ(fields, c.fields) << c.filter;
    }
    auto paged = body_of(get("/gmail/v1/users/me/history?maxResults=1&startHistoryId=" + start));
    EXPECT_EQ(paged["history"].size(), 1u);
    // The token is "1" after a page of one record, with further records still waiting after start.
    EXPECT_EQ(paged["nextPageToken"], "1");

    // History older than what is kept: Gmail's 404.
    server.forget_history(kAlice);
    auto gone = get("/gmail/v1/users/me/history?startHistoryId=" + start);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(body_of(gone)["error"]["errors"][0]["reason"], "notFound");
    EXPECT_EQ(body_of(gone)["error"]["status"], "NOT_FOUND");
    auto current = get("/gmail/v1/users/me/history?startHistoryId=" + history_id());
    EXPECT_EQ(current.status, 200);
    EXPECT_FALSE(body_of(current).contains("history"));
}

// Takes a draft from creation through sending to delivery in another account, then sends two
// messages directly: one that joins a thread and one that is refused.
TEST_F(GmailPeer, DraftsAndSending) {
    auto drafts = body_of(get("/gmail/v1/users/me/drafts"));
    ASSERT_EQ(drafts["drafts"].size(), 1u);

    // The text has no Message-ID on purpose: the loop over the fetched headers checks that the
    // server added one.
    std::string raw = "From: alice@vantor.test\r\nTo: Bob <bob@vantor.test>\r\nSubject: Lunch?\r\n\r\nAt noon?\r\n";
    auto created = body_of(send("POST", "/gmail/v1/users/me/drafts", {{"message", {{"raw", codec::base64url_encode(raw)}}}}));
    std::string draft_id = created["id"];
    EXPECT_EQ(created["message"]["labelIds"], json{"DRAFT"});
    EXPECT_EQ(body_of(get("/gmail/v1/users/me/drafts"))["drafts"].size(), 2u);
    auto fetched = body_of(get("/gmail/v1/users/me/drafts/" + draft_id));
    EXPECT_EQ(fetched["message"]["id"], created["message"]["id"]);
    bool has_message_id = false;
    for (const auto& h : fetched["message"]["payload"]["headers"]) has_message_id |= h["name"] == "Message-ID";
    EXPECT_TRUE(has_message_id);

    // Sending turns the draft into a message labelled SENT alone, and the draft's own id stops
    // existing, hence the 404 below.
    auto sent = send("POST", "/gmail/v1/users/me/drafts/send", {{"id", draft_id}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(body_of(sent)["labelIds"], json{"SENT"});
    EXPECT_EQ(get("/gmail/v1/users/me/drafts/" + draft_id).status, 404);
    // Bob, on the same peer, receives it.
    auto bob_list = body_of(get("/gmail/v1/users/me/messages?q=subject:lunch", server.issue_token(kBob)));
    ASSERT_EQ(bob_list["messages"].size(), 1u);
    EXPECT_EQ(server.message_labels(kBob, bob_list["messages"][0]["id"]), (std::vector<std::string>{"INBOX", "UNREAD"}));

    // A reply joins its thread through In-Reply-To; a message without recipients is refused.
    std::string reply = "From: alice@vantor.test\r\nTo: carol@vantor.test\r\nSubject: Re: Project plan\r\n"
                        "In-Reply-To: <plan-2@vantor.test>\r\n\r\nDone.\r\n";
    // The request gives no threadId. The server finds the thread from In-Reply-To, which names the
    // second plan message, and reports the first message's id as the thread.
    auto answer = body_of(send("POST", "/gmail/v1/users/me/messages/send", {{"raw", codec::base64url_encode(reply, false)}}));
    EXPECT_EQ(answer["threadId"], message_id_for("from:bob subject:plan"));
    EXPECT_EQ(answer["labelIds"], json{"SENT"});
    // This message has a subject and a body but no recipient header, so there is nobody to deliver
    // it to.
    auto nobody = send("POST", "/gmail/v1/users/me/messages/send",
                       {{"raw", codec::base64url_encode("Subject: x\r\n\r\nbody\r\n")}});
    EXPECT_EQ(nobody.status, 400);
}

// A batch packs several calls into one multipart request. Its own status says only that the batch
// was accepted; each inner call has a status of its own.
TEST_F(GmailPeer, BatchAnswersEachCallAndRefusesMoreThanHundred) {
    std::string id = message_id_for("from:dan");
    // The boundary must be the same in the body and in the Content-Type header, or the parts
    // cannot be told apart. The token on the outer request covers the inner calls, which carry
    // none.
    auto post_batch = [&](const std::vector<std::string>& calls) {
        return http("POST", url("/batch/gmail/v1"), batch_body("b0undary", calls),
                    {"Authorization: Bearer " + token, "Content-Type: multipart/mixed; boundary=b0undary"});
    };
    // The inner calls differ in form: with and without "HTTP/1.1", and one with its own header,
    // blank line and JSON body. The last asks for an unknown message, so its 404 must leave the
    // outer 200 alone.
    auto r = post_batch({
        "GET /gmail/v1/users/me/labels/Label_1",
        "GET /gmail/v1/users/me/messages/" + id + "?format=minimal HTTP/1.1",
        "POST /gmail/v1/users/me/messages/" + id + "/modify\r\nContent-Type: application/json\r\n\r\n"
        "{\"removeLabelIds\":[\"UNREAD\"]}",
        "GET /gmail/v1/users/me/messages/1234abcd",
    });
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.headers["content-type"].starts_with("multipart/mixed; boundary=")) << r.headers["content-type"];
    // Answers are matched to calls by content id: the server puts "response-" before the id of
    // each call, and the order is kept.
    EXPECT_EQ(batch_parts(r), (std::vector<std::pair<std::string, int>>{
                                  {"<response-item1>", 200}, {"<response-item2>", 200}, {"<response-item3>", 200}, {"<response-item4>", 404}}));
    // The inner modify really took effect: UNREAD is gone and the other two labels remain.
    EXPECT_EQ(server.message_labels(kAlice, id), (std::vector<std::string>{"INBOX", "STARRED"}));
    int inner = 0;
    // in_batch is true for inner calls only, so the outer request is not counted and the sum is 4,
    // not 5. This must run before the batches below, which would add to the log.
    for (const auto& logged : server.requests()) inner += logged.in_batch;
    EXPECT_EQ(inner, 4);

    // A fault can hit one inner call alone.
    server.inject_fault(fault("", 500, [](Fault& f) { f.path_regex = "/modify$"; }));
    auto faulted = post_batch({"GET /gmail/v1/users/me/labels/INBOX",
                               "POST /gmail/v1/users/me/messages/" + id + "/modify\r\nContent-Type: application/json\r\n\r\n{}"});
    EXPECT_EQ(batch_parts(faulted), (std::vector<std::pair<std::string, int>>{{"<response-item1>", 200}, {"<response-item2>", 500}}));
    EXPECT_NE(faulted.body.find("backendError"), std::string::npos);

    // 101 calls are one too many, and the whole batch is refused with a plain JSON error instead
    // of parts. After one is taken off, exactly 100 pass.
    std::vector<std::string> many(101, "GET /gmail/v1/users/me/labels/INBOX");
    auto too_many = post_batch(many);
    EXPECT_EQ(too_many.status, 400);
    EXPECT_EQ(body_of(too_many)["error"]["code"], 400);
    many.pop_back();
    EXPECT_EQ(batch_parts(post_batch(many)).size(), 100u);
}

// Each fault is set on the server and the next matching request meets it. The follow-up calls
// check that a used fault is gone, so one case cannot leak into the next.
TEST_F(GmailPeer, InjectedFaults) {
    // Where a fault sets no reason, the server derives one from the status: rateLimitExceeded for
    // 429, backendError for 500 and 503. The 403 row sets its own.
    struct Case {
        Fault fault;
        long status;
        std::string reason;
        std::string retry_after;
    } cases[] = {
        {fault("/gmail/v1/users/me/labels", 429, [](Fault& f) { f.retry_after_seconds = 7; }), 429, "rateLimitExceeded", "7"},
        {fault("/gmail/v1/users/me/labels", 403, [](Fault& f) { f.reason = "userRateLimitExceeded"; }), 403,
         "userRateLimitExceeded", ""},
        {fault("", 500, [](Fault& f) { f.path_regex = "^/gmail/v1/users/[^/]+/labels$"; }), 500, "backendError", ""},
        {fault("/gmail/", 503, [](Fault& f) { f.method = "GET"; }), 503, "backendError", ""},
    };
    for (const auto& c : cases) {
        server.inject_fault(c.fault);
        auto r = get("/gmail/v1/users/me/labels");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(body_of(r)["error"]["errors"][0]["reason"], c.reason) << c.status;
        // Looking up an absent header gives an empty string, so an empty retry_after stands for no
        // such header.
        EXPECT_EQ(r.headers["retry-after"], c.retry_after) << c.status;
        EXPECT_EQ(get("/gmail/v1/users/me/labels").status, 200) << "a fault for one time stays once";
    }

    server.inject_fault(fault("/gmail/v1/users/me/profile", 0, [](Fault& f) { f.drop_connection = true; }));
    auto dropped = get("/gmail/v1/users/me/profile");
    // This curl code means that the connection closed before a single byte of an answer arrived,
    // which a client sees differently from an HTTP error.
    EXPECT_EQ(dropped.code, CURLE_GOT_NOTHING);
    EXPECT_EQ(get("/gmail/v1/users/me/profile").status, 200);

    // After the call: the change is made and its answer lost, as a 500 or a dropped connection.
    for (bool drop : {false, true}) {
        std::string name = drop ? "Dropped after" : "Failed after";
        server.inject_fault(fault("/gmail/v1/users/me/labels", drop ? 0 : 500, [drop](Fault& f) {
            // Limits the fault to the creating POST, so that the listing of the same path below
            // cannot be hit by it.
            f.method = "POST";
            f.after_call = true;
            f.drop_connection = drop;
        }));
        auto made = send("POST", "/gmail/v1/users/me/labels", json{{"name", name}});
        if (drop) EXPECT_EQ(made.code, CURLE_GOT_NOTHING);
        else EXPECT_EQ(body_of(made)["error"]["code"], 500);
        int found = 0;
        auto labels = body_of(get("/gmail/v1/users/me/labels"));
        for (const auto& l : labels["labels"]) found += l["name"] == name;
        EXPECT_EQ(found, 1) << name;
    }

    // Status 0 with only a delay lets the normal answer through, just later. times = -1 keeps the
    // fault in force for repeated calls, so it has to be removed by the id returned here.
    int slow = server.inject_fault(fault("/gmail/v1/users/me/profile", 0, [](Fault& f) {
        f.delay = std::chrono::milliseconds(300);
        f.times = -1;
    }));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/gmail/v1/users/me/profile").status, 200);
    // Only the lower limit is checked: a busy machine can make the call slower but not shorter
    // than the delay. The steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    server.clear_fault(slow);
}

TEST_F(GmailPeer, QuotaMeterRefusesPastTheLimit) {
    // Looked up before the meter is switched on, so that finding the id cannot use up units.
    std::string thread = message_id_for("from:dan");  // a single-message thread: its id is the message id
    server.set_quota_enabled(true);
    server.set_quota_limit(30);  // three threads.get (10 units each) per second
    std::vector<long> statuses;
    // Three calls at 10 units spend the 30, and the fourth would make 40, so it gets 429. The four
    // have to fall within the same second for this to hold.
    for (int i = 0; i < 4; ++i) statuses.push_back(get("/gmail/v1/users/me/threads/" + thread).status);
    EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 429}));
    // As Gmail: no Retry-After header, the wait is in the message.
    auto refused = get("/gmail/v1/users/me/threads/" + thread);
    EXPECT_EQ(refused.status, 429);
    // Counts the header instead of reading its value, because a lookup would not tell an absent
    // header from an empty one.
    EXPECT_EQ(refused.headers.count("retry-after"), 0u);
    EXPECT_EQ(body_of(refused)["error"]["errors"][0]["reason"], "rateLimitExceeded");
    EXPECT_NE(body_of(refused)["error"]["message"].get<std::string>().find("Retry after 20"), std::string::npos);
    // Other users have their own meter.
    EXPECT_EQ(get("/gmail/v1/users/me/profile", server.issue_token(kBob)).status, 200);

    // Inside a batch each call is charged on its own.
    server.reset_quota();
    std::vector<std::string> calls(4, "GET /gmail/v1/users/me/threads/" + thread);
    auto r = http("POST", url("/batch"), batch_body("q", calls),
                  {"Authorization: Bearer " + token, "Content-Type: multipart/mixed; boundary=q"});
    EXPECT_EQ(batch_parts(r).back(), (std::pair<std::string, int>{"<response-item4>", 429}));

    server.set_quota_enabled(false);
    // Alice's meter was just exhausted by the batch, so a 200 here shows that switching it off
    // lifts the limit at once.
    EXPECT_EQ(get("/gmail/v1/users/me/threads/" + thread).status, 200);
}

// Follows the path of answering an invitation: find the event by the UID from the mail, change
// one's own entry among the attendees, send the list back.
TEST_F(GmailPeer, CalendarFindsInvitationsAndTakesResponses) {
    auto list = body_of(get("/calendar/v3/calendars/primary/events?iCalUID=" + codec::url_encode("kickoff-2024@example.org") +
                            "&maxResults=10"));
    ASSERT_EQ(list["items"].size(), 1u);
    const json& event = list["items"][0];
    EXPECT_EQ(event["summary"], "Kickoff");
    EXPECT_EQ(event["start"]["dateTime"], "2024-01-10T10:00:00Z");
    // A copy, because the test changes it and sends it back, while event stays a read-only view
    // into the list.
    json attendees = event["attendees"];
    ASSERT_EQ(attendees.size(), 2u);
    EXPECT_EQ(attendees[0]["email"], kAlice);
    EXPECT_EQ(attendees[0]["self"], true);
    EXPECT_EQ(attendees[0]["responseStatus"], "needsAction");
    EXPECT_EQ(attendees[1]["email"], "erin@example.org");
    EXPECT_EQ(attendees[1]["organizer"], true);

    // Only Alice's status changes, but the PATCH carries both attendees, so that the organiser's
    // entry stays in the list it sends.
    attendees[0]["responseStatus"] = "accepted";
    auto patched = send("PATCH", "/calendar/v3/calendars/primary/events/" + event["id"].get<std::string>(),
                        {{"attendees", attendees}});
    ASSERT_EQ(patched.status, 200);
    EXPECT_EQ(body_of(patched)["attendees"][0]["responseStatus"], "accepted");
    // Asks the server's own state as well as the HTTP answer. This lookup goes by the invitation's
    // UID, not by the event id used in the PATCH.
    EXPECT_EQ(server.attendee_response(kAlice, "kickoff-2024@example.org", kAlice), "accepted");

    // A UID that matches nothing is an empty result, whereas an unknown calendar is an error, 404.
    EXPECT_TRUE(body_of(get("/calendar/v3/calendars/primary/events?iCalUID=unknown"))["items"].empty());
    EXPECT_EQ(get("/calendar/v3/calendars/someone-else/events").status, 404);
}

// The committed sample mailbox that the demo serves: it loads, and has what the demo shows.
TEST(GmailPeerSample, ServesBothAccountsWithThreadsInvitationsAndAliases) {
    // This test has its own server and not the fixture's, since it loads another mailbox. Loading
    // comes first, then start, and the helper below relies on both the address and the token that
    // follow.
    GmailTestServer server;
    server.load_mailbox(GmailTestServer::sample_mailbox());
    ASSERT_EQ(server.accounts(), (std::vector<std::string>{"demo@vantor.test", "second@vantor.test"}));
    ASSERT_TRUE(server.start());
    std::string token = server.issue_token("demo@vantor.test");
    auto get = [&](const std::string& path) {
        return body_of(http("GET", server.base_url() + path, {}, {"Authorization: Bearer " + token}));
    };
    auto profile = get("/gmail/v1/users/me/profile");
    // Lower limits are used for the amounts of mail, so the sample can grow without breaking this
    // test. The accounts and the coloured labels are compared exactly.
    EXPECT_GT(profile["messagesTotal"].get<int>(), 200);
    EXPECT_LT(profile["threadsTotal"].get<int>(), profile["messagesTotal"].get<int>());  // replies joined threads

    EXPECT_GT(get("/gmail/v1/users/me/messages?q=has:attachment")["resultSizeEstimate"].get<int>(), 10);
    auto events = get("/calendar/v3/calendars/primary/events")["items"];
    ASSERT_FALSE(events.empty());
    std::string uid = events[0]["iCalUID"];
    // Uses a UID taken from the listing itself, so the test does not depend on a particular event.
    // The query must find that one and no other.
    EXPECT_EQ(get("/calendar/v3/calendars/primary/events?iCalUID=" + codec::url_encode(uid))["items"].size(), 1u);
    // Two sending addresses are expected for this account.
    EXPECT_EQ(get("/gmail/v1/users/me/settings/sendAs")["sendAs"].size(), 2u);
    std::set<std::string> colored;
    auto labels = get("/gmail/v1/users/me/labels");
    for (const auto& l : labels["labels"])
        if (l.contains("color")) colored.insert(l["name"].get<std::string>());
    // The set must match in full: a further coloured label fails this as much as one that has lost
    // its colour.
    EXPECT_EQ(colored, (std::set<std::string>{"Work", "Family", "Receipts"}));
}

}  // namespace
}  // namespace vantor::testpeer
