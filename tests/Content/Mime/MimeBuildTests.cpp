// Drafts built into RFC 822 messages and read back by Python's email package, field by field.
#include <algorithm>
#include <regex>
#include <set>

#include "Content/Mime/CVTMimeMessageIdUtility.h"
#include "MimeTestEnvironment.h"

namespace vantor::test {
namespace {

using nlohmann::json;

std::multiset<std::string> as_set(const json& addresses) {
    std::multiset<std::string> set;
    for (auto& a : addresses) set.insert(a["name"].get<std::string>() + " <" + a["mail"].get<std::string>() + ">");
    return set;
}

// Splits at any whitespace, so a header folded over several lines compares equal to one written on
// a single line.
std::multiset<std::string> words(const std::string& text) {
    std::multiset<std::string> set;
    std::istringstream in(text);
    for (std::string w; in >> w;) set.insert(w);
    return set;
}

// The writer may fold or squeeze blanks in plain header text: compare with runs of blanks made one.
std::string squeezed(std::string text) {
    // std::unique drops a blank only when the one before it is also a blank, then erase cuts off
    // the leftover tail. Tabs and line feeds are untouched, so a line break that got through still
    // shows.
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    return text;
}

// Squeezes each entry into a new set, since elements of a multiset cannot be changed in place.
std::multiset<std::string> squeezed(const std::multiset<std::string>& set) {
    std::multiset<std::string> out;
    for (auto& s : set) out.insert(squeezed(s));
    return out;
}

// The result points into the summary, so the summary must outlive it. A part without a name has a
// filename that is not a string and is passed over; nullptr means no part has that name.
const json* file_named(const json& summary, const std::string& name) {
    for (auto& f : summary["files"])
        if (f["filename"].is_string() && f["filename"] == name) return &f;
    return nullptr;
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". The piece must not be empty.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// RFC 2047 limits an encoded word to 75 characters, so this text has to be split. It mixes
// two-byte and three-byte UTF-8 characters, and one cut in half between two words would not read
// back equal.
const std::string subject = "Grüße aus Köln – 日本語のテスト, with a tail long enough to need more than one encoded word";

// One draft holds each kind of recipient, identifier and attachment at once, because the nesting
// of the parts depends on which of them are present together.
TEST(MimeBuild, FullReplyDraftReadsBackFieldByField) {
    MimeTestEnvironment env;
    std::string chart_path;
    auto id = env.write([&](os::Transaction& t) {
        auto d = env.draft(t, subject, "Plain text\nsecond line", std::nullopt);
        d->set_messageId(MimeTestEnvironment::message_id(t, "<stored<id>@example.com>"));
        d->add_to_inReplyTo(MimeTestEnvironment::message_id(t, "<parent@example.org>"));
        d->add_to_references(MimeTestEnvironment::message_id(t, "<root@example.org>"));
        // Stored without brackets, unlike the reference before it; both must come out bracketed in
        // the References header.
        d->add_to_references(MimeTestEnvironment::message_id(t, "parent@example.org"));
        // 1700000000 seconds after the epoch is 14 November 2023, 22:13:20 UTC, the value expected
        // in the Date header below.
        d->set_date(std::chrono::system_clock::from_time_t(1700000000));
        d->add_to_to(MimeTestEnvironment::address(t, "jo@example.org", "Doe, \"Jo\""));
        d->add_to_to(MimeTestEnvironment::address(t, "ann@example.org", "Ann Ämbler"));
        d->add_to_cc(MimeTestEnvironment::address(t, "cc@example.org", std::nullopt));
        d->add_to_bcc(MimeTestEnvironment::address(t, "bcc@example.org", "Hidden"));
        d->add_to_replyTo(MimeTestEnvironment::address(t, "replies@example.org", "Replies"));
        // The number after the name is the external flag. With 0 and a content id an image goes
        // inline, with 1 a file is attached, and with 2 it is left out. Of the others at 0,
        // no-cid.png has no id and evil.EXE has one, and neither reaches the message, while
        // tool.exe at 1 does.
        MimeTestEnvironment::attachment(t, d, "photo.png", 0, "photo-cid", "PNG photo bytes");
        // The length is given because the data holds a zero byte; without it the string would end
        // after "chart" and the test would not show that binary content survives.
        auto chart = MimeTestEnvironment::attachment(t, d, "chart.png", 0, "chart-cid", std::string("chart\0bytes", 11));
        // The path can be asked for only once the attachment exists, so the HTML that refers to it
        // is set after the attachments.
        chart_path = CVTPathUtility::attachment_path(*chart);
        MimeTestEnvironment::attachment(t, d, "evil.EXE", 0, "evil-cid", "MZ inline program");
        MimeTestEnvironment::attachment(t, d, "no-cid.png", 0, std::nullopt, "not inline without id");
        MimeTestEnvironment::attachment(t, d, "Grüße \"Q\".pdf", 1, std::nullopt, "%PDF-1.4 report");
        MimeTestEnvironment::attachment(t, d, "tool.exe", 1, std::nullopt, "MZ attached program");
        MimeTestEnvironment::attachment(t, d, "odd.bin", 2, "odd-cid", "neither inline nor attached");
        // Signature files follow a rule of their own: the inline logo joins the message, but the
        // one flagged 1 does not, although a draft's own file with that flag would.
        env.signature_attachment(t, d, "logo.png", 0, "logo-cid", "signature logo");
        env.signature_attachment(t, d, "vcard.vcf", 1, "vcard-cid", "signature file never attached");
        // The sources cover a file shown twice, a match by whole path, a signature image, a name
        // no attachment has, and the program that was refused as an inline part.
        d->set_html("<html><body><p>Hello <b>there</b></p>"
                    "<img src=\"TYPO_ASSET_KEY/photo.png\"><img src=\"TYPO_ASSET_KEY/photo.png\">"
                    "<img src=\"" + chart_path + "\"><img src=\"TYPO_ASSET_KEY/logo.png\">"
                    "<img src=\"TYPO_ASSET_KEY/other.png\"><img src=\"TYPO_ASSET_KEY/evil.EXE\"></body></html>");
        d->set_composerType(static_cast<std::int16_t>(composer_type::reply));
        return d->object_id();
    });
    std::string bytes = env.built(id);
    json m = env.read_by_python(bytes);
    ASSERT_TRUE(m.is_object());

    // Python's parser notes structural faults as defects instead of failing, so an empty list is
    // checked before the single fields.
    EXPECT_EQ(m["defects"], json::array()) << bytes;
    EXPECT_FALSE(m["bare_lf"]);
    EXPECT_FALSE(m["long_lines"]);
    EXPECT_EQ(m["headers"]["subject"], subject) << bytes.substr(0, 800);
    EXPECT_EQ(m["headers"]["message-id"], "<storedid@example.com>");
    EXPECT_EQ(m["headers"]["in-reply-to"], "<parent@example.org>");
    // Compared as words, because a long References header may be folded; the order of the two ids
    // is not checked here.
    EXPECT_EQ(words(m["headers"]["references"]),
              (std::multiset<std::string>{"<root@example.org>", "<parent@example.org>"}));
    EXPECT_EQ(m["headers"]["date"], "Tue, 14 Nov 2023 22:13:20 +0000");
    // The display name comes from the sender account, which the environment's constructor renames,
    // and not from the draft.
    EXPECT_EQ(as_set(m["from"]), (std::multiset<std::string>{"Jürgen Öster <me@example.com>"}));
    EXPECT_EQ(as_set(m["to"]),
              (std::multiset<std::string>{"Doe, \"Jo\" <jo@example.org>", "Ann Ämbler <ann@example.org>"}));
    EXPECT_EQ(as_set(m["cc"]), (std::multiset<std::string>{" <cc@example.org>"}));
    EXPECT_EQ(as_set(m["bcc"]), (std::multiset<std::string>{"Hidden <bcc@example.org>"}));
    EXPECT_EQ(as_set(m["reply_to"]), (std::multiset<std::string>{"Replies <replies@example.org>"}));

    // Text and HTML as alternatives, beside them the inline images, around them the attached files.
    json alternative = {{"type", "multipart/alternative"}, {"parts", {{{"type", "text/plain"}}, {{"type", "text/html"}}}}};
    // The three images are photo.png, chart.png and logo.png. They sit next to the alternative so
    // that the cid: links of the HTML resolve within the same related part.
    json related = {{"type", "multipart/related"},
                    {"parts", {alternative, {{"type", "image/png"}}, {{"type", "image/png"}}, {{"type", "image/png"}}}}};
    EXPECT_EQ(m["tree"]["type"], "multipart/mixed");
    // Three parts: the related block, then the PDF and tool.exe. This is an ASSERT because the
    // next line indexes the first part.
    ASSERT_EQ(m["tree"]["parts"].size(), 3u) << m["tree"].dump();
    EXPECT_EQ(m["tree"]["parts"][0], related);

    EXPECT_EQ(m["text"], "Plain text\nsecond line");
    std::string html = m["html"];
    // The HTML shows photo.png twice. Only the first image takes the cid: link, so the new and the
    // old source are each counted once.
    EXPECT_EQ(count(html, "src=\"cid:photo-cid\""), 1u) << html;
    EXPECT_EQ(count(html, "src=\"TYPO_ASSET_KEY/photo.png\""), 1u) << "the second image of one file keeps its source";
    EXPECT_EQ(count(html, "src=\"cid:chart-cid\""), 1u) << "matched by the whole path";
    EXPECT_EQ(count(html, "src=\"cid:logo-cid\""), 1u) << "the signature image";
    EXPECT_EQ(count(html, "src=\"TYPO_ASSET_KEY/other.png\""), 1u);
    EXPECT_EQ(count(html, "src=\"TYPO_ASSET_KEY/evil.EXE\""), 1u);

    struct Expected {
        const char* name;
        const char* disposition;
        json content_id;
        std::string data;
    };
    // The nullptr becomes a JSON null, so the attached files are required to carry no Content-ID
    // at all, not merely an empty one.
    const Expected files[] = {
        {"photo.png", "inline", "photo-cid", "PNG photo bytes"},
        {"chart.png", "inline", "chart-cid", std::string("chart\0bytes", 11)},
        {"logo.png", "inline", "logo-cid", "signature logo"},
        {"Grüße \"Q\".pdf", "attachment", nullptr, "%PDF-1.4 report"},
        {"tool.exe", "attachment", nullptr, "MZ attached program"},
    };
    // The loop only looks up files that should be there. It is this count that catches evil.EXE,
    // no-cid.png, odd.bin or vcard.vcf slipping into the message.
    ASSERT_EQ(m["files"].size(), std::size(files)) << m["files"].dump();
    for (auto& e : files) {
        const json* f = file_named(m, e.name);
        ASSERT_TRUE(f) << e.name;
        EXPECT_EQ((*f)["disposition"], e.disposition) << e.name;
        EXPECT_EQ((*f)["content_id"], e.content_id) << e.name;
        EXPECT_EQ((*f)["data"], e.data) << e.name;
    }
    // The helper sets no type on the attachment, so application/pdf has to be worked out while the
    // message is built.
    EXPECT_EQ((*file_named(m, "Grüße \"Q\".pdf"))["type"], "application/pdf");
}

// The draft's text is the empty string rather than unset, and the text part is still made from the
// HTML.
TEST(MimeBuild, WithoutAttachmentsTextComesFromHtmlAndIdIsGenerated) {
    MimeTestEnvironment env;
    auto id = env.write([&](os::Transaction& t) {
        auto d = env.draft(t, "Plain subject", "", "<p>word  <b>bold</b></p><script>hidden()</script>"
                                                   "<div>next\n line</div><img src=\"TYPO_ASSET_KEY/photo.png\">");
        d->add_to_to(MimeTestEnvironment::address(t, "to@example.org", std::nullopt));
        MimeTestEnvironment::attachment(t, d, "photo.png", 0, "photo-cid", "PNG");
        MimeTestEnvironment::attachment(t, d, "report.pdf", 1, std::nullopt, "PDF");
        return d->object_id();
    });
    // Passing 0 leaves out the inline photo as well as the report. The alternative part is then
    // the top of the tree, and the image keeps its source because no part exists for a cid: link
    // to name.
    json m = env.read_by_python(env.built(id, 0));
    EXPECT_EQ(m["defects"], json::array());
    EXPECT_EQ(m["tree"]["type"], "multipart/alternative");
    EXPECT_EQ(m["files"], json::array());
    // The paragraph is set off by a blank line, runs of whitespace become one blank, and the
    // script's content is gone.
    EXPECT_EQ(m["text"], "word bold\n\nnext line");
    EXPECT_NE(m["html"].get<std::string>().find("src=\"TYPO_ASSET_KEY/photo.png\""), std::string::npos);
    EXPECT_FALSE(m["headers"].contains("in-reply-to"));
    EXPECT_FALSE(m["headers"].contains("references"));
    EXPECT_TRUE(std::regex_match(m["headers"]["message-id"].get<std::string>(),
                                 std::regex("<etPan\\.[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+@example\\.com>")))
        << m["headers"]["message-id"];
}

TEST(MimeBuild, TextOfTheDraftWinsOverItsHtml) {
    MimeTestEnvironment env;
    auto id = env.write([&](os::Transaction& t) { return env.draft(t, "S", "typed text", "<p>other words</p>")->object_id(); });
    json m = env.read_by_python(env.built(id));
    EXPECT_EQ(m["text"], "typed text");
    EXPECT_NE(m["html"].get<std::string>().find("other words"), std::string::npos);
}

// Covers the two ways a draft can lack a usable From: no sender at all, and a sender account that
// was given no mail address. Each has its own error case.
TEST(MimeBuild, SenderIsRequired) {
    MimeTestEnvironment env;
    auto [no_sender, no_mail] = env.write([&](os::Transaction& t) {
        auto a = env.draft(t);
        // The draft helper fills in the sender, so it has to be cleared again here.
        a->set_sender(nullptr);
        auto b = env.draft(t);
        auto other = t.create<CVTAccount>();
        b->set_sender(other);
        return std::pair{a->object_id(), b->object_id()};
    });
    // Gives the name of the error case, or "built" when nothing was thrown, so an unexpected
    // success fails the comparison with a readable value.
    auto error_of = [&](const os::ObjectID& id) {
        try {
            env.built(id);
        } catch (const CVTError& error) {
            return error.case_name();
        }
        return std::string("built");
    };
    EXPECT_EQ(error_of(no_sender), "missing_account");
    EXPECT_EQ(error_of(no_mail), "missing_email");
}

// Values from drafts never start a header of their own; non-ASCII text is encoded, specials are quoted.
TEST(MimeBuild, HostileSubjectsNamesAndAddresses) {
    struct Row {
        const char* what;
        std::string subject;
        std::string name;
        std::string mail;
        std::string want_subject;
        std::multiset<std::string> want_to;
    };
    const Row rows[] = {
        {"CRLF in subject", "Hi\r\nBcc: evil@x.test", "Ann", "ann@example.org", "Hi Bcc: evil@x.test",
         {"Ann <ann@example.org>"}},
        {"LF alone in subject", "Hi\nX-Injected: 1", "Ann", "ann@example.org", "Hi X-Injected: 1", {"Ann <ann@example.org>"}},
        {"CRLF in name", "S", "Eve\r\nX-Injected: 1", "eve@example.org", "S", {"Eve X-Injected: 1 <eve@example.org>"}},
        {"quotes and backslash in name", "S", "Doe, \"Jo\" \\ Smith", "jo@example.org", "S",
         {"Doe, \"Jo\" \\ Smith <jo@example.org>"}},
        {"non-ASCII name with specials", "S", "Zoë \"Z\" <z@evil.test>", "zoe@example.org", "S",
         {"Zoë \"Z\" <z@evil.test> <zoe@example.org>"}},
        {"CRLF in address", "S", "Ann", "ann@example.org>\r\nX-Injected: 1", "S", {}},
        {"second address in one", "S", "Ann", "ann@example.org, evil@x.test", "S", {}},
        {"quoted local part", "S", "Ann", "\"ann smith\"@example.org", "S", {"Ann <\"ann smith\"@example.org>"}},
        {"quoted local part with an escaped quote", "S", "", "\"a\\\"b\"@example.org", "S", {" <\"a\\\"b\"@example.org>"}},
        {"CRLF in a quoted local part", "S", "Ann", "\"a\r\nBcc: evil@x.test\"@example.org", "S", {}},
        {"quote closed early", "S", "Ann", "\"a\"b\"@example.org", "S", {}},
        {"unterminated quote", "S", "Ann", "\"ann@example.org", "S", {}},
        {"second address after a quoted one", "S", "Ann", "\"a\"@example.org, evil@x.test", "S", {}},
        {"non-ASCII subject with CRLF", "Grüße\r\nBcc: evil@x.test", "Ann", "ann@example.org", "Grüße Bcc: evil@x.test",
         {"Ann <ann@example.org>"}},
    };
    MimeTestEnvironment env;
    // The complete set of headers these drafts may produce, spelled exactly. A Bcc or X-Injected
    // header made from a draft's value would fall outside it.
    const std::set<std::string> allowed{"Subject", "Message-ID", "Date", "From", "To", "MIME-Version", "Content-Type",
                                        "Content-Transfer-Encoding"};
    // All messages are collected first and read in one run. Row, bytes and summary are matched by
    // index afterwards, so each row must add exactly one message.
    std::vector<std::string> messages;
    for (auto& row : rows) {
        auto id = env.write([&](os::Transaction& t) {
            auto d = env.draft(t, row.subject, "body");
            d->add_to_to(MimeTestEnvironment::address(t, row.mail, row.name));
            return d->object_id();
        });
        messages.push_back(env.built(id));
    }
    json summaries = env.read_by_python(messages);
    // Must hold before the loop, which indexes the summaries by row.
    ASSERT_EQ(summaries.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto& row = rows[i];
        auto& bytes = messages[i];
        auto& m = summaries[i];
        for (auto& name : m["header_names"]) EXPECT_TRUE(allowed.contains(name)) << row.what << ": " << name << "\n" << bytes;
        EXPECT_EQ(m["defects"], json::array()) << row.what << "\n" << bytes;
        EXPECT_EQ(squeezed(m["headers"]["subject"].get<std::string>()), row.want_subject) << row.what << "\n" << bytes;
        // Squeezing lets CRLF become one blank or two; the rows only require that the text stays
        // inside its own field.
        EXPECT_EQ(squeezed(as_set(m["to"])), row.want_to) << row.what << "\n" << bytes;
        EXPECT_EQ(m["bcc"], json::array()) << row.what;
    }
}

// The same rule for the account's own name, which reaches the message through From instead of
// through a recipient.
TEST(MimeBuild, HostileSenderNameStaysInFrom) {
    MimeTestEnvironment env;
    auto id = env.write([&](os::Transaction& t) {
        // Renames the environment's shared account inside the transaction that also makes the
        // draft, so the draft is built with this name.
        t.fetch_existing<CVTAccount>(env.sender)->set_name("Me\r\nReply-To: evil@x.test");
        return env.draft(t)->object_id();
    });
    json m = env.read_by_python(env.built(id));
    EXPECT_FALSE(m["headers"].contains("reply-to"));
    EXPECT_EQ(squeezed(as_set(m["from"])), (std::multiset<std::string>{"Me Reply-To: evil@x.test <me@example.com>"}));
}

TEST(MimeMessageId, GeneratedFromTheSendersDomain) {
    // The last group is greedy and takes everything after the first "@", so a leftover second "@"
    // or an overlong domain shows up in match[1].
    const std::regex shape("etPan\\.[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+@(.*)");
    struct Row {
        std::string sender;
        std::string domain;
    };
    const Row rows[] = {
        {"me@example.com", "example.com"},
        {"me@" + std::string(40, 'd'), std::string(30, 'd')},
        {"a@b.test@c.test", "b.test"},
        {"no-domain", std::string(CVTMimeMessageIdUtility::fallback_domain)},
        {"me@", std::string(CVTMimeMessageIdUtility::fallback_domain)},
        {"me@ex\r\nample.com", "example.com"},
    };
    // Zero-filled, with one byte held back from gethostname, because POSIX does not promise a
    // terminating zero when the host name is cut short.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (auto& row : rows) {
        std::string id = CVTMimeMessageIdUtility::generate_message_id(row.sender);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(id, match, shape)) << id;
        EXPECT_EQ(match[1], row.domain) << row.sender;
        // When the expected domain equals the machine's own host name, finding it in the id is
        // correct, so that row skips the check.
        if (row.domain != host) {
            EXPECT_EQ(id.find(host), std::string::npos) << "the host name never shows";
        }
    }
    std::set<std::string> ids;
    // A thousand ids made in a tight loop share the sender and mostly the clock second, so a set
    // smaller than 1000 would mean that two of them collided.
    for (int i = 0; i < 1000; ++i) ids.insert(CVTMimeMessageIdUtility::generate_message_id("me@example.com"));
    EXPECT_EQ(ids.size(), 1000u) << "ids of one second differ by their random field";
}

}  // namespace
}  // namespace vantor::test
