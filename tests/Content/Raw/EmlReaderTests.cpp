/*
 * Feeds raw messages to the reader and checks the fields, attachments and errors that come out.
 * Most tests go through parse, which wraps parse_eml_bytes; others read from disk with parse_eml,
 * or look at the part tree from parse_mime_message directly. Reading a message also writes its
 * attachments to temporary files, and these last only as long as the result that owns them. Tests
 * that look at file contents therefore keep the message in scope while they read, and two tests
 * check that the files are gone afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "Content/Parsing/CVTMimePartUtility.h"
#include "Content/Raw/CVTRawMessageUtility.h"
#include "RawFixtures.h"
#include "TempHome.h"
#include "FileText.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A failed read is recorded with the reader's own error text and gives nullptr, so a test can
// still assert on the pointer and name the row at fault.
CVTRawMessagePtr parse(const std::string& eml) {
    auto raw = CVTRawMessageUtility::parse_eml_bytes(eml);
    EXPECT_TRUE(raw) << (raw ? "" : raw.error().text());
    return raw ? *raw : nullptr;
}

// One attachment as it should be read. The expected size is not listed, because it is taken from
// the length of bytes.
struct Expected {
    std::string name;
    bool internal;
    std::string content_id;
    std::string bytes;
};

// Reads from disk, so the file path of the reader is covered as well as the parsing.
TEST(EmlReader, MultipartMessage) {
    TempHome home;
    TempDir dir;
    write_file((dir.path() / "m.eml").string(), eml_fixture::multipart_message());
    auto read = CVTRawMessageUtility::parse_eml((dir.path() / "m.eml").string());
    ASSERT_TRUE(read);
    auto raw = *read;

    EXPECT_EQ(raw->subject, "Weekly update");
    // The expected time is built from a calendar day plus a time of day on the system clock, so
    // the date has to be read correctly to the second.
    EXPECT_EQ(raw->date, sys_days{2024y / 3 / 5} + 13h + 30min + 15s);
    ASSERT_TRUE(raw->from);
    EXPECT_EQ(raw->from->mail, "ann@example.com");
    EXPECT_EQ(raw->from->name, "Ann Example");
    ASSERT_EQ(raw->to.size(), 2u);
    EXPECT_EQ(raw->to[0].name, "Bob");
    EXPECT_EQ(raw->to[1].mail, "carl@example.com");
    // An address without a display name gives an empty name, not a copy of the mail.
    EXPECT_EQ(raw->to[1].name, "");
    ASSERT_EQ(raw->cc.size(), 2u) << "a group gives its members";
    EXPECT_EQ(raw->cc[1].mail, "eve@example.com");
    ASSERT_EQ(raw->reply_to.size(), 1u);
    EXPECT_TRUE(raw->bcc.empty());
    EXPECT_EQ(raw->text, "Hello caf\u00e9");
    // The cid: link is left as written. It equals the content id of the first attachment below,
    // which is stored without angle brackets.
    EXPECT_EQ(raw->html, "<p>Hello <img src=\"cid:logo@x\"></p>");

    // The inline image is internal and keeps its content id; the nameless inline PDF and the inline audio
    // part are attachments proper; a name with folders keeps its last component; the attached message gives
    // its own attachment, not itself.
    const Expected expected[] = {
        {"Unknown", true, "logo@x", "\x89PNG\r\n\x1a\n"},
        {"Unknown.pdf", false, "", "%PDF-1.4"},
        {"song.mp3", false, "", "ID3"},
        {"notes.txt", false, "", "a note"},
        {"data.csv", false, "", "a,b"},
    };
    // Must hold before the loop, which pairs attachments with the expected rows by position; the
    // order of the attachments therefore counts.
    ASSERT_EQ(raw->attachments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& a = raw->attachments[i];
        EXPECT_EQ(a.name, expected[i].name);
        EXPECT_EQ(a.is_internal, expected[i].internal) << a.name;
        EXPECT_EQ(a.content_id, expected[i].content_id) << a.name;
        EXPECT_EQ(file_text(a.local_url), expected[i].bytes) << a.name;
        EXPECT_EQ(a.size, static_cast<std::int64_t>(expected[i].bytes.size()));
        // The file on disk carries the attachment's own name. Files of the same name are kept
        // apart by their folders.
        EXPECT_EQ(a.local_url.filename(), a.name);
    }
}

TEST(EmlReader, CalendarEncodedNamesAndMissingSender) {
    TempHome home;
    auto calendar = parse(eml_fixture::calendar_message());
    ASSERT_EQ(calendar->attachments.size(), 1u);
    EXPECT_EQ(calendar->attachments[0].name, "calendar.vcs");
    EXPECT_FALSE(calendar->attachments[0].is_internal);
    EXPECT_EQ(calendar->date, sys_days{2024y / 3 / 6} + 8h) << "the received date comes before the Date header";

    auto encoded = parse(eml_fixture::encoded_names());
    EXPECT_EQ(encoded->subject, "Gr\u00fc\u00dfe aus K\u00f6ln");
    EXPECT_EQ(encoded->from->name, "\u00c4nn Example");
    EXPECT_EQ(encoded->to[0].name, "Bj\u00f6rn");
    ASSERT_EQ(encoded->attachments.size(), 2u);
    EXPECT_EQ(encoded->attachments[0].name, "\u65e5\u672c\u8a9e.txt");
    EXPECT_EQ(encoded->attachments[1].name, "r\u00e9sum\u00e9.txt");

    // Without a From header the reader still supplies a sender, made of the default mail and an
    // empty name, so from is not null.
    auto anonymous = parse(eml_fixture::without_from());
    EXPECT_EQ(anonymous->from->mail, CVTRawMessageUtility::default_sender_mail);
    EXPECT_EQ(anonymous->from->name, "");
    // The line break that ends the body is part of the text and is not trimmed.
    EXPECT_EQ(anonymous->text, "text\r\n");

    // A named top-level part marked inline, without content id, is an attachment proper.
    auto single = parse("From: a@b.c\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: inline; filename=\"x.bin\"\r\n\r\nbytes");
    // The message has no multipart around it, so its single body is itself the attachment.
    ASSERT_EQ(single->attachments.size(), 1u);
    EXPECT_FALSE(single->attachments[0].is_internal);
    EXPECT_EQ(single->attachments[0].name, "x.bin");
}

// Raw 8-bit header text (UTF-8 as most programs now write it, or an older program's Latin-1) stays the
// text it stands for, beside encoded words.
TEST(EmlReader, RawEightBitHeaderText) {
    TempHome home;
    // Tells which header the row supplies, and so which field of the result is compared.
    enum class Where { subject, sender_name, file_name };
    struct Case {
        Where where;
        const char* header;
        const char* expected;
    };
    // The byte E9 alone is not valid UTF-8, so that row has to be read as Latin-1, where it is
    // "é". The literals are split after \x9f because a hexadecimal escape takes in every hex digit
    // that follows, and the "e" would become part of it.
    const Case cases[] = {
        {Where::subject, "Subject: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", "Gr\u00fc\u00dfe aus K\u00f6ln"},
        {Where::subject, "Subject: Gr\xc3\xbc\xc3\x9f" "e =?utf-8?Q?aus_K=C3=B6ln?=", "Gr\u00fc\u00dfe aus K\u00f6ln"},
        {Where::subject, "Subject: caf\xe9 =?utf-8?Q?cr=C3=A8me?=", "caf\u00e9 cr\u00e8me"},
        {Where::sender_name, "From: J\xc3\xb6rg M\xc3\xbcller <j@example.com>", "J\u00f6rg M\u00fcller"},
        {Where::file_name, "Content-Disposition: attachment; filename=\"r\xc3\xa9sum\xc3\xa9.txt\"",
         "r\u00e9sum\u00e9.txt"},
    };
    for (const auto& c : cases) {
        std::string header = std::string(c.header) + "\r\n";
        // A sender row replaces the default From instead of adding a second one. The other rows
        // put their header in beside it, ahead of the empty line that ends the header block.
        auto raw = parse((c.where == Where::sender_name ? header : "From: a@b.c\r\n") +
                         (c.where == Where::subject ? header : "") + "Content-Type: text/plain\r\n" +
                         (c.where == Where::file_name ? header : "") + "\r\nbody");
        ASSERT_TRUE(raw) << c.header;
        switch (c.where) {
            case Where::subject: EXPECT_EQ(raw->subject, c.expected) << c.header; break;
            case Where::sender_name:
                ASSERT_TRUE(raw->from);
                EXPECT_EQ(raw->from->name, c.expected) << c.header;
                break;
            case Where::file_name:
                ASSERT_EQ(raw->attachments.size(), 1u) << c.header;
                EXPECT_EQ(raw->attachments[0].name, c.expected) << c.header;
                break;
        }
    }
}

TEST(EmlReader, AddressFieldsReadAsWritten) {
    // (mail, name) pairs as read back; the sender is the first pair of "from".
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The field from is a list only so that it compares like the others; it holds the one expected
    // sender.
    struct Case {
        std::string header;
        Pairs from, to, cc;
    };
    // Quoted local parts keep their quotes and inner blanks, so "ann  b" still has two, while a
    // domain such as Example.COM is lowered. Comments in parentheses are dropped and do not become
    // names. A group is replaced by its members, and an empty group adds nobody.
    const std::vector<Case> cases = {
        {"From: \"john smith\"@example.com\r\nTo: \"Ann B\" <\"ann  b\"@example.com>, x@y.org\r\n",
         {{"\"john smith\"@example.com", ""}}, {{"\"ann  b\"@example.com", "Ann B"}, {"x@y.org", ""}}, {}},
        {"From: John <\"john smith\"@Example.COM>\r\n"
         "Cc: team: \"a b\"@example.com, c@example.com;, d@example.com\r\n",
         {{"\"john smith\"@example.com", "John"}}, {},
         {{"\"a b\"@example.com", ""}, {"c@example.com", ""}, {"d@example.com", ""}}},
        {"From: ann@example.com (Ann Example)\r\nTo: (first) bob@example.com (Bob), undisclosed-recipients:;\r\n",
         {{"ann@example.com", ""}}, {{"bob@example.com", ""}}, {}},
        {"From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <\"j m\"@example.com>\r\n"
         "To: \"Doe, \\\"Jo\\\"\"\r\n <jo@example.com>\r\n",
         {{"\"j m\"@example.com", "J\u00f6rg M\u00fcller"}}, {{"jo@example.com", "Doe, \"Jo\""}}, {}},
        // A quoted local part that needs no quotes has one form; a Sender stands in for a From that names nobody.
        {"From: undisclosed:;\r\nSender: \"ann\"@example.com\r\n", {{"ann@example.com", ""}}, {}, {}},
        // Bare line feeds, a folded list and a field name in another case.
        {"from: \"x  y\"@example.com\nTO: a@example.com,\n\t\"b c\"@example.com\n", {{"\"x  y\"@example.com", ""}},
         {{"a@example.com", ""}, {"\"b c\"@example.com", ""}}, {}},
    };
    // Reduces the addresses to pairs of strings, which compare directly with the expected lists.
    auto pairs = [](const std::vector<CVTRawAddress>& addresses) {
        Pairs out;
        for (const auto& a : addresses) out.emplace_back(a.mail, a.name);
        return out;
    };
    for (const auto& c : cases) {
        // Adds the row's header to each failure in this loop, since the checks below do not print
        // it themselves.
        SCOPED_TRACE(c.header);
        // Each row's header must end with its own line break, because the Subject line is appended
        // straight after it.
        auto raw = parse(c.header + "Subject: s\r\n\r\nbody");
        ASSERT_TRUE(raw && raw->from);
        EXPECT_EQ((Pairs{{raw->from->mail, raw->from->name}}), c.from);
        EXPECT_EQ(pairs(raw->to), c.to);
        EXPECT_EQ(pairs(raw->cc), c.cc);
    }
}

TEST(EmlReader, QuotedPrintableBodies) {
    TempHome home;
    // In the first row "=" before the line break vanishes, so "cr" joins the decoded "è" to make
    // "crème". Lower-case hex digits are accepted. An "=" that two hex digits do not follow is
    // kept, also as the very last character.
    const std::pair<const char*, const char*> cases[] = {
        {"caf=C3=A9 cr=\r\n=C3=A8me", "caf\u00e9 cr\u00e8me"},  // soft line break inside a word
        {"lower =c3=a9", "lower \u00e9"},
        {"cut off at the end =4", "cut off at the end =4"},  // a broken escape stays as written
        {"a stray = sign", "a stray = sign"},
        {"ends in =", "ends in ="},
    };
    for (const auto& [body, expected] : cases) {
        // The body is appended without a closing line break, so the last row really ends in the
        // middle of an escape.
        auto raw = parse(std::string("From: a@b.c\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n\r\n") +
                         body);
        ASSERT_TRUE(raw) << body;
        EXPECT_EQ(raw->text, expected) << body;
    }
}

TEST(EmlReader, LeafPartsFlattenNestedMultiparts) {
    auto message = parse_mime_message(eml_fixture::multipart_message());
    ASSERT_TRUE(message && message->main_part);
    std::vector<std::string> types;
    // Collects only the types, in the order leaf_parts gives them, which shows that nested
    // containers do not appear between their children.
    for (const auto& leaf : CVTMimePartUtility::leaf_parts(*message->main_part)) types.push_back(leaf->mime_type);
    // Guards the begin() + 4 below. Only the first four leaves are compared, so the fixture may
    // hold more after them.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
              (std::vector<std::string>{"text/plain", "text/html", "image/png", "application/pdf"}));
    auto first_leaf = CVTMimePartUtility::leaf_parts(*message->main_part)[0];
    EXPECT_TRUE(CVTMimePartUtility::leaf_parts(*first_leaf).empty());  // a leaf has no leaves
}

// How many parts deep the tree goes below the main part (which counts as 0).
int tree_depth(const MimePart& part) {
    // A part without children counts 0, and each step down adds one. A multipart holding an
    // attached message whose body is plain text gives 2: one for the message part and one for its
    // main part.
    int deepest = 0;
    for (const auto& child : part.parts) deepest = std::max(deepest, 1 + tree_depth(*child));
    // The body of an attached message hangs on message_main_part and not in parts, so it is
    // followed separately; otherwise a chain of forwarded messages would look flat.
    if (part.message_main_part) deepest = std::max(deepest, 1 + tree_depth(*part.message_main_part));
    return deepest;
}

// libetpan recurses once per nested part and per nested comment: whatever the file, it never goes deeper
// than the cut, and what lies beside a cut branch is still read.
TEST(EmlReader, DeepNestingIsCutBeforeLibetpanReadsIt) {
    auto chain = parse_mime_message(eml_fixture::nested_messages(50000));
    ASSERT_TRUE(chain && chain->main_part);
    // Exactly max_mime_depth: the tree is neither rejected nor cut too early. The cut also keeps
    // the recursive tree_depth shallow on an input of 50000 levels.
    EXPECT_EQ(tree_depth(*chain->main_part), max_mime_depth);

    std::string beside = eml_fixture::nested_multiparts(5000);
    // rfind finds the last "--b0--", the closing delimiter of the outermost multipart, so the new
    // part becomes the second child of the root, beside the deep branch.
    beside.insert(beside.rfind("--b0--"), "--b0\r\nContent-Type: text/plain\r\n\r\nbeside\r\n");
    auto multiparts = parse_mime_message(beside);
    ASSERT_TRUE(multiparts && multiparts->main_part);
    EXPECT_EQ(tree_depth(*multiparts->main_part), max_mime_depth);
    ASSERT_EQ(multiparts->main_part->parts.size(), 2u);
    // Only the sibling's text comes out, so nothing from below the cut adds to the plain text.
    EXPECT_EQ(multiparts->plain_text, "beside");

    // A close delimiter that libetpan reads past ("--b--", then "--b" again) hides each level from a reader
    // that trusts the close: the cap on multipart headers still bounds libetpan.
    std::string hidden = "From: a@example.com\r\n";
    // Each level closes its boundary and opens it again at once, then starts the next multipart
    // header inside. Nothing is closed at the end.
    for (int i = 0; i < 50000; ++i) {
        auto b = "h" + std::to_string(i);
        hidden += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "--\r\n--" + b + "\r\n";
    }
    // Only success is asked for here; the shape of the resulting tree is not checked.
    EXPECT_TRUE(parse_mime_message(hidden + "\r\ninnermost\r\n"));

    // A million comments opened inside the To header and never closed. The body after them must
    // still be read.
    std::string comments = "From: a@example.com\r\nTo: b@example.com " + std::string(1000000, '(') + "\r\n\r\nbody";
    auto commented = parse_mime_message(comments);
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->plain_text, "body");
}

TEST(EmlReader, FailuresAreClear) {
    TempHome home;
    // This message parses, but its Cc names no mailbox, so the error is one of data and not the
    // parse error expected for the inputs below.
    auto bad_cc = CVTRawMessageUtility::parse_eml_bytes(eml_fixture::cc_without_mailbox());
    ASSERT_FALSE(bad_cc);
    EXPECT_TRUE(bad_cc.error().is(data_error::invalid_email));

    // Empty input, binary bytes, and a message whose header block is empty. The length 10 is given
    // because the literal starts with a zero byte and would otherwise make an empty string.
    for (std::string bytes : {std::string(), std::string("\0\1\2garbage", 10), std::string("\r\n\r\nno header")}) {
        auto raw = CVTRawMessageUtility::parse_eml_bytes(bytes);
        ASSERT_FALSE(raw);
        EXPECT_TRUE(raw.error().is(attachment_error::parse_mime_message));
    }
    auto missing = CVTRawMessageUtility::parse_eml("/nonexistent/mail.eml");
    ASSERT_FALSE(missing);
    // A path that cannot be opened is reported in the file domain, so callers can tell it from a
    // file that is not a message.
    EXPECT_TRUE(missing.error().is_domain(error_domain::file));

    // A part chosen as an attachment that is not one fails the read after earlier attachments were written;
    // their temporary files go with the failed read.
    std::string not_a_leaf =
        "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nA\r\n"
        "--o\r\nContent-Type: message/rfc822\r\n\r\n"
        "From: c@d.e\r\nContent-Type: multipart/mixed; boundary=i\r\nContent-Disposition: attachment; filename=x\r\n\r\n"
        "--i\r\nContent-Type: text/plain\r\n\r\nB\r\n--i--\r\n"
        "--o--\r\n";
    // The first part, a.txt, is a proper attachment. The attached message that follows is a
    // multipart marked as an attachment itself; it is chosen but has no content of its own to
    // write, and the whole read fails.
    auto failed = CVTRawMessageUtility::parse_eml_bytes(not_a_leaf);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(attachment_error::invalid_mime_attachment));
    auto root = CVTRawMessageUtility::temporary_root();
    // That the folder exists shows something had been written before the failure; that it is empty
    // shows the cleanup. Asking exists first matters, since is_empty throws for a path that is not
    // there.
    EXPECT_TRUE(fs::exists(root) && fs::is_empty(root));
}

TEST(EmlReader, TemporaryFilesArePrivateUniqueAndGoWithTheMessage) {
    TempHome home;
    // Declared outside the block so that the paths can still be checked after the attachments that
    // own the files are gone.
    fs::path first, second;
    {
        // Both names come down to "same.txt", the first after its folder part is dropped, so the
        // two files would clash in a shared folder.
        auto a = CVTRawMessageUtility::write_raw_attachment("../same.txt", Bytes{'1'}, false);
        auto b = CVTRawMessageUtility::write_raw_attachment("same.txt", Bytes{'2'}, false);
        ASSERT_TRUE(a && b);
        first = a->local_url;
        second = b->local_url;
        EXPECT_EQ(a->name, "same.txt");
        EXPECT_NE(first.parent_path(), second.parent_path());
        // The folder of each file lies directly under the temporary root, so the leading "../" had
        // no effect on where the file went.
        EXPECT_EQ(first.parent_path().parent_path(), CVTRawMessageUtility::temporary_root());
        for (const auto& folder : {first.parent_path(), CVTRawMessageUtility::temporary_root()}) {
            struct stat st {};
            ASSERT_EQ(stat(folder.c_str(), &st), 0);
            // The mask leaves only the permission bits, since st_mode also holds the file type.
            // 0700 means that nobody but the owner can enter the folder.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        }
        EXPECT_EQ(file_text(first), "1");
        EXPECT_EQ(file_text(second), "2");
        // None of these can name a file: the empty string, the current folder and the parent
        // folder. The write still succeeds under a substitute name.
        for (const char* name : {"", ".", ".."}) {
            auto odd = CVTRawMessageUtility::write_raw_attachment(name, Bytes{'x'}, false);
            ASSERT_TRUE(odd);
            EXPECT_EQ(odd->name, "Unknown");
        }
    }
    // Both attachments were destroyed when the block ended. The folder made for each file has to
    // go as well, not only the file in it.
    EXPECT_FALSE(fs::exists(first.parent_path()));
    EXPECT_FALSE(fs::exists(second.parent_path()));
}

}  // namespace
}  // namespace vantor::test
