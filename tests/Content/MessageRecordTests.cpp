// Gmail messages read from the test server in format "full" become records in a real store: bodies in
// their charsets, addresses, Message-IDs, folders and flags, threads and attachment records; a message
// that fails part-way leaves nothing; refreshes, deletions and the new-mail notification.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sqlite3.h>

#include "Accounts/Notifications/NotificationSink.h"
#include "ContentTestEnvironment.h"
#include "LogCapture.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Content/Parsing/CVTSearchInfo.h"
#include "Store/Model/CVTSearchSuggestion.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The result is a set, so the order of the message's folders does not matter. A folder with no
// label id shows up as an empty string, which makes a comparison fail instead of reading an empty
// optional.
std::set<std::string> label_set(const CVTMessage& m) {
    std::set<std::string> out;
    for (auto& f : m.folders()) out.insert(f->gmailLabelId().value_or(""));
    return out;
}

std::set<std::string> mails(const std::vector<std::shared_ptr<CVTAddress>>& addresses) {
    std::set<std::string> out;
    for (auto& a : addresses) out.insert(a->mail().value_or("") + "|" + a->fullName().value_or(""));
    return out;
}

// A 1x1 GIF.
const std::string tiny_gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                           "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 43);

}  // namespace

// Outside the anonymous namespace: the tests derive from it, and in a unity build they are not in the main file.
class MessageRecords : public ::testing::Test, public ContentTestEnvironment {
protected:
    // Runs SQL on the store's file through a connection of its own: faults the store meets later.
    void store_sql(const std::string& sql) {
        // A fatal assertion returns from this helper only, not from the test that called it. The
        // failure is recorded, but the test runs on without the fault it wanted to plant.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database_file().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Every write of a message with the subject fails, as a full disk would, until heal_messages.
    void refuse_messages_with_subject(const std::string& subject) {
        // A SQLite trigger answers one kind of event, so creating and changing a message need one
        // trigger each. The event becomes part of the trigger's name, giving refuse_INSERT and
        // refuse_UPDATE, the two names heal_messages drops.
        for (const char* event : {"INSERT", "UPDATE"}) {
            // RAISE(ABORT) undoes the refused statement but leaves the transaction open, so other
            // messages written in the same transaction can still be committed. The subject is
            // pasted into a quoted SQL literal and therefore must not contain an apostrophe.
            store_sql(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                      " ON \"CVTMessage\" WHEN NEW.\"subject\" = '" + subject +
                      "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        }
    }
    // Goes with exactly one earlier call of refuse_messages_with_subject. Dropping a trigger that
    // does not exist is an SQL error, which store_sql reports as a test failure.
    void heal_messages() { store_sql("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;"); }
    // The attachment's file as written.
    static std::string file_text(const CVTAttachment& a) {
        // Binary mode keeps line endings and non-text bytes as they are on disk, so the result can
        // be compared byte for byte. A file that cannot be opened reads as an empty string.
        std::ifstream in(CVTPathUtility::attachment_path(a), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(MessageRecords, BodiesInTheirCharsetsBecomeUtf8) {
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\xdf" "e" would otherwise be read as one escape \xdfe, and "\x80" "5" as \x805. In the last
    // row the charset is unknown, and the byte E9 is still expected to come out as é instead of
    // being dropped.
    struct Case {
        const char* type;
        std::string body;
        const char* text;
        const char* html;
    } cases[] = {
        {"text/plain; charset=iso-8859-1", "Gr\xfc\xdf" "e aus K\xf6ln", "Grüße aus Köln", ""},
        {"text/plain; charset=windows-1252", "\x93quoted\x94 \x80" "5", "“quoted” €5", ""},
        {"text/plain; charset=ISO-2022-JP", "\x1b$B$3$s$K$A$O\x1b(B", "こんにちは", ""},
        {"text/plain; charset=utf-8", "na\xc3\xafve", "naïve", ""},
        {"text/html; charset=iso-8859-1", "<p>caf\xe9</p>", "", "<p>café</p>"},
        {"text/plain; charset=x-unheard-of", "caf\xe9", "café", ""},
    };
    for (auto& c : cases) {
        // The subject is the same encoded word in every row, so the subject check below also shows
        // that header decoding does not depend on the body's charset.
        auto id = stored(fetched(rfc822(std::string("Subject: =?utf-8?q?caf=C3=A9?=\r\nContent-Type: ") + c.type +
                                            "\r\nContent-Transfer-Encoding: 8bit\r\n",
                                        c.body)));
        ASSERT_TRUE(id.valid()) << c.type;
        write([&](os::Transaction& t) {
            auto m = t.fetch_existing<CVTMessage>(id);
            EXPECT_EQ(m->text(), c.text) << c.type;
            EXPECT_EQ(m->html(), c.html) << c.type;
            EXPECT_EQ(m->subject(), "café");
            EXPECT_EQ(m->attachmentCount(), 0);
        });
    }
}

TEST_F(MessageRecords, FullMessageWithAddressesIdsFoldersAndAttachments) {
    // The outer multipart/mixed holds three parts: a multipart/alternative with the plain and HTML
    // bodies, the PDF and the PNG. The PDF is declared as application/octet-stream and has a
    // content id, while the PNG is inline, so each attachment takes a different way through the
    // classification.
    std::string mixed = rfc822(
        "Subject: Plans\r\n"
        "Cc: \"Doe, John\" <John.Doe@Example.com>, =?iso-8859-1?Q?J=F6rg_M=FCller?= <jorg@example.de>, Team: t1@example.com;\r\n"
        "Message-ID: <m1@example.com>\r\nReferences: <r1@example.com> <r2@example.com>\r\nIn-Reply-To: <r2@example.com>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n",
        "--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
        "--b2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n"
        "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>Hello</b>\r\n--b2--\r\n"
        "--b1\r\nContent-Type: application/octet-stream; name=\"Report.PDF\"\r\nContent-ID: <Rep0rt>\r\n"
        "Content-Disposition: attachment; filename=\"Report.PDF\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
        "--b1\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b1--\r\n");
    auto [peer_id, json] = served(mixed, {"INBOX", "UNREAD", "STARRED", "Label_1"});
    // Added to the JSON after the server produced it, so only the parsed message has this label.
    // The expected label set below leaves it out.
    json["labelIds"].push_back("CHAT");  // has no folder and sets no flag
    auto message = parsed(json);
    auto id = stored(message);
    ASSERT_TRUE(id.valid());
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        // The message id is kept twice: as the text the server uses and as the number parsed from
        // it. Both must name the same message, as lookups such as find_message take the text.
        EXPECT_EQ(m->gmailMessageId(), peer_id);
        EXPECT_EQ(m->gmailId(), message.id->value);
        EXPECT_EQ(m->threadId(), message.thread_id->value);
        EXPECT_EQ(m->text(), "Hello");
        EXPECT_EQ(m->html(), "<b>Hello</b>");
        EXPECT_EQ(label_set(*m), (std::set<std::string>{"INBOX", "UNREAD", "STARRED", "Label_1"}));
        // The one STARRED label sets both starred and flagged, and UNREAD sets unread. Neither
        // SPAM nor SENT is among the labels, so the last two stay 0.
        EXPECT_EQ(std::tuple(m->unread(), m->starred(), m->flagged(), m->spam(), m->sent()), std::tuple(1, 1, 1, 0, 0));
        // 1700000000 seconds after 1970 is 14 November 2023, 22:13:20 UTC.
        EXPECT_EQ(m->date(), os::Date(1700000000s));
        // The unique id is the mail address, an underscore and the full name, all in lower case.
        // The find_address calls in later tests must spell their keys the same way.
        EXPECT_EQ(m->from()->uniqueAddressId(), "ann@example.com_ann example");
        EXPECT_EQ(m->from()->firstName(), "Ann");
        EXPECT_EQ(m->from()->lastName(), "Example");
        // The comma inside the quoted "Doe, John" does not split the address, and the mail is
        // stored in lower case. The encoded word becomes UTF-8, and the group Team gives its
        // member t1, which has no name, but no address of its own.
        EXPECT_EQ(mails(m->cc()), (std::set<std::string>{"john.doe@example.com|Doe, John", "jorg@example.de|Jörg Müller",
                                                         "t1@example.com|"}));
        // Message-IDs are stored without their angle brackets, so lookups by id leave them out as
        // well.
        EXPECT_EQ(m->messageId()->messageId(), "m1@example.com");
        std::set<std::string> refs;
        for (auto& r : m->references()) refs.insert(*r->messageId());
        EXPECT_EQ(refs, (std::set<std::string>{"r1@example.com", "r2@example.com"}));
        ASSERT_EQ(m->inReplyTo().size(), 1u);
        // r2 is named by both References and In-Reply-To. Comparing row numbers, not texts, shows
        // that both links lead to the same record; two records with equal text would pass a
        // comparison of strings.
        std::set<std::int64_t> ref_rows;
        for (auto& r : m->references()) ref_rows.insert(r->row());
        EXPECT_TRUE(ref_rows.contains(m->inReplyTo()[0]->row()));  // one shared record per Message-ID
        ASSERT_TRUE(m->thread());
        EXPECT_EQ(m->thread()->gmailThreadId(), message.thread_id->text);

        // Total, external and internal: the PDF counts as external and the logo as internal, so 2
        // = 1 + 1.
        EXPECT_EQ(std::tuple(m->attachmentCount(), m->attachmentExternalCount(), m->attachmentInternalCount()),
                  std::tuple(2, 1, 1));
        // The loop assumes no order among the attachments and tells them apart by name. Whatever
        // is not the PDF must be the logo, which the else branch checks first.
        for (auto& a : m->attachments()) {
            if (a->name() == "Report.PDF") {
                EXPECT_EQ(a->mime(), 6);
                EXPECT_EQ(a->external(), 1);  // a PDF is a file even with a content id
                EXPECT_EQ(a->contentId(), "Rep0rt");
                EXPECT_EQ(a->uti(), "application/octet-stream");
            } else {
                EXPECT_EQ(a->name(), "logo.png");
                EXPECT_EQ(std::tuple(a->mime(), a->external(), a->is_image()), std::tuple(21, 0, 1));
                EXPECT_EQ(a->content_disposition(), "inline; filename=\"logo.png\"");
            }
            // Neither part had its data in the message, so each record has to keep the server's
            // attachment id for a later download and must not count as downloaded yet.
            EXPECT_FALSE(a->gmailAttachmentId().value_or("").empty());
            EXPECT_EQ(a->downloaded(), 0);
        }
    });
}

// Unlike mails, this keeps the order and any duplicates, which is what the tests of header order
// and of the cap compare.
std::vector<std::string> mail_list(const std::vector<std::shared_ptr<CVTAddress>>& addresses) {
    std::vector<std::string> out;
    for (auto& a : addresses) out.push_back(a->mail().value_or(""));
    return out;
}

// To and Cc keep the header's order, though the store links a message to its address records without one;
// a group gives its members and a comment no address.
TEST_F(MessageRecords, AddressesKeepHeaderOrderGroupsAndCommentsGiveNoAddress) {
    // Amy's record is older than Zed's, so the links alone would list her first.
    write([&](os::Transaction& t) { CVTAddressUtility::find_or_create_address("amy@example.com", "Amy", t); });
    // Zed comes before Amy in the header though Amy's record is older, so the order of the header
    // and the order of the records disagree. The Cc line has an empty group, a comment and a group
    // of two, and only bo and al may come out of it.
    auto id = stored(fetched(
        "From: Ann Example <ann@example.com>\r\nTo: Zed <zed@example.com>, Amy <amy@example.com>\r\n"
        "Cc: unlisted-recipients:; (no To-header on input), Team: bo@example.com, al@example.com;\r\n"
        "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nSubject: order\r\n\r\nbody"));
    ASSERT_TRUE(id.valid());
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        EXPECT_EQ(mail_list(CVTAddressUtility::addresses_of_type(*m, recipient_type::to)),
                  (std::vector<std::string>{"zed@example.com", "amy@example.com"}));
        EXPECT_EQ(mail_list(CVTAddressUtility::addresses_of_type(*m, recipient_type::cc)),
                  (std::vector<std::string>{"bo@example.com", "al@example.com"}));
        // Called with false, the result is the To addresses followed by the Cc addresses, each in
        // header order. Ann, the sender, is not among them.
        EXPECT_EQ(mail_list(CVTMessageUtility::message_addresses(*m, false)),
                  (std::vector<std::string>{"zed@example.com", "amy@example.com", "bo@example.com", "al@example.com"}));
        // The text is searched in lower case because stored mails are in lower case. Searching for
        // it as the header spells it would find nothing even if a record had been made from the
        // comment.
        EXPECT_FALSE(t.fetch_one<CVTAddress>(
            os::fetch_of<CVTAddress>().where(CVTAddress::k_mail == "(no to-header on input)")));
    });
}

// Each address and Message-ID kept is a store lookup: a header's counts are capped, first ones first (and
// for References the root and the nearest ancestors).
TEST_F(MessageRecords, AddressAndReferenceCountsAreCapped) {
    std::string to, references;
    // 2500 recipients go past the cap of 2000. Numbering starts at 0, so the last one kept is
    // r1999 and the 500 from r2000 on are dropped.
    for (int i = 0; i < 2500; ++i) to += (i ? ", " : "") + std::string("r") + std::to_string(i) + "@example.com";
    for (int i = 0; i < 150; ++i) references += "<id" + std::to_string(i) + "@example.com> ";
    auto id = stored(fetched("From: ann@example.com\r\nTo: " + to + "\r\nReferences: " + references +
                             "\r\nSubject: many\r\n\r\nbody"));
    ASSERT_TRUE(id.valid());
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        auto kept = mail_list(CVTAddressUtility::addresses_of_type(*m, recipient_type::to));
        ASSERT_EQ(kept.size(), CVTAddressUtility::max_header_addresses);
        EXPECT_EQ(kept.front(), "r0@example.com");
        EXPECT_EQ(kept.back(), "r1999@example.com");
        // References run from the root to the nearest ancestor. The cap is 100 here: id0 is kept
        // as the root and the other 99 places go to id51 up to id149. id1 and id50 are the two
        // ends of the gap that is dropped.
        std::set<std::string> ids;
        for (auto& r : m->references()) ids.insert(*r->messageId());
        EXPECT_EQ(ids.size(), CVTMessageUtility::max_header_message_ids);
        EXPECT_TRUE(ids.contains("id0@example.com") && ids.contains("id149@example.com") && ids.contains("id51@example.com"));
        EXPECT_FALSE(ids.contains("id1@example.com") || ids.contains("id50@example.com"));
    });
}

TEST_F(MessageRecords, AttachmentDataNamesAndFiles) {
    std::string two = rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                             "--b\r\nContent-Type: text/plain\r\n\r\nsee files\r\n"
                             "--b\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"../../pic.gif\"\r\n\r\nx\r\n"
                             "--b\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"pic.gif\"\r\n\r\ny\r\n--b--\r\n");
    // Only the JSON is needed, as the server is not asked about this message again. Part 0 is the
    // text; parts 1 and 2 are the two images that get their data next.
    auto json = served(two).second;
    // Small attachments can arrive with their data in the message itself.
    for (int i : {1, 2}) json["payload"]["parts"][i]["body"]["data"] = base64url_encode(tiny_gif);
    auto id = stored(parsed(json));
    ASSERT_TRUE(id.valid());
    std::vector<std::string> paths = write([&](os::Transaction& t) {
        std::vector<std::string> out;
        for (auto& a : t.fetch_existing<CVTMessage>(id)->attachments()) {
            // The directories in "../../pic.gif" are dropped, so both attachments end up with the
            // same name.
            EXPECT_EQ(a->name(), "pic.gif");
            // The 1 by 1 size must come from the image's own bytes, as no header gives it. The
            // one-letter bodies in the message text were replaced by the real GIF in the JSON.
            EXPECT_EQ(std::tuple(a->downloaded(), a->mime(), a->is_image(), a->image_w(), a->image_h()),
                      std::tuple(1, 21, 1, 1, 1));
            // The paths are collected inside the transaction and checked after it has ended, so
            // the test also shows that the files of a committed message stay on disk.
            out.push_back(CVTPathUtility::attachment_path(*a));
        }
        return out;
    });
    ASSERT_EQ(paths.size(), 2u);
    // Two attachments of one message may share a name, so the path has to differ in something
    // else. With equal paths the second file would overwrite the first.
    EXPECT_NE(paths[0], paths[1]);
    for (auto& p : paths) {
        EXPECT_TRUE(fs::exists(p)) << p;
        // The file name comes from the sender, so the "../../" in it must not move the file out of
        // the store's folder.
        EXPECT_TRUE(p.starts_with(files().string())) << p;
    }
}

// Gmail hands every part over with its transfer encoding undone, though the part's header still names it:
// what comes is the text, never decoded a second time.
TEST_F(MessageRecords, PartsArriveWithTheirTransferEncodingUndone) {
    // The texts are chosen so that a second decoding would change them. "U=3D3026" decodes once to
    // "U=3026"; decoded again, "=30" would become "0" and leave "U026". In the HTML row, "=10" and
    // "=A1" would be eaten in the same way.
    struct Case {
        const char* headers;
        const char* raw;  // as the sender wrote it
        const char* text;
        const char* html;
    } cases[] = {
        {"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
         "Part U=3D3026 costs =E2=82=AC5, soft=\r\nbreak", "Part U=3026 costs €5, softbreak", ""},
        {"Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
         "<td width=3D100 class=3DA1>x</td>", "", "<td width=100 class=A1>x</td>"},
        // A text that is itself Base64, sent as Base64.
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n", "U0dWc2JHOHNJSGR2Y214a0lRPT0=",
         "SGVsbG8sIHdvcmxkIQ==", ""},
    };
    for (auto& c : cases) {
        auto id = stored(fetched(rfc822(std::string("MIME-Version: 1.0\r\n") + c.headers, c.raw)));
        ASSERT_TRUE(id.valid()) << c.raw;
        write([&](os::Transaction& t) {
            auto m = t.fetch_existing<CVTMessage>(id);
            EXPECT_EQ(m->text(), c.text) << c.raw;
            EXPECT_EQ(m->html(), c.html) << c.raw;
        });
    }
}

// Small parts come with their data in the message and no attachment id (a patch, a signature, an invitation,
// a named page): each is an attachment written at once, and a named text part that is the message's only
// body is its body as well.
TEST_F(MessageRecords, PartsWithTheirDataInTheMessage) {
    // The file has to match to the last byte, including the final newline. In the message an extra
    // CRLF follows it; by the MIME rules that CRLF belongs to the boundary line and not to the
    // part.
    const std::string patch = "--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a=1\n+a=2\n";
    const std::string signature = "-----BEGIN PGP SIGNATURE-----\n\niQEz\n-----END PGP SIGNATURE-----\n";
    const std::string invite = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:e1@example.com\r\n"
                               "DTSTART:20231115T100000Z\r\nSUMMARY:Plan\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // text and html are what the message shows, attachment and contents what is written to disk.
    // The invitation names no file and gets the name "calendar.vcs". The page's two versions
    // differ: the body is converted to UTF-8, while its file keeps the sender's ISO-8859-1 bytes,
    // \xfc and \xdf.
    struct Case {
        const char* what;
        std::string message;
        std::string text, html;
        std::string attachment, contents;
    } cases[] = {
        {"a patch shown inline",
         rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                "--b\r\nContent-Type: text/plain\r\n\r\nFix attached.\r\n"
                "--b\r\nContent-Type: text/x-diff; name=\"fix.patch\"\r\nContent-Disposition: inline; filename=\"fix.patch\"\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\n--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a=3D1\n+a=3D2\n\r\n--b--\r\n"),
         "Fix attached.", "", "fix.patch", patch},
        {"a PGP signature",
         rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=\"b\"\r\n",
                "--b\r\nContent-Type: text/plain\r\n\r\nSigned.\r\n"
                "--b\r\nContent-Type: application/pgp-signature; name=\"signature.asc\"\r\n"
                "Content-Disposition: attachment; filename=\"signature.asc\"\r\n\r\n" + signature + "\r\n--b--\r\n"),
         "Signed.", "", "signature.asc", signature},
        {"an invitation",
         rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n",
                "--b\r\nContent-Type: text/plain\r\n\r\nInvitation\r\n"
                "--b\r\nContent-Type: text/calendar; charset=UTF-8; method=REQUEST\r\n\r\n" + invite + "\r\n--b--\r\n"),
         "Invitation", "", "calendar.vcs", invite},
        {"a named page as the only part",
         rfc822("MIME-Version: 1.0\r\nContent-Type: text/html; charset=iso-8859-1; name=\"page.html\"\r\n"
                "Content-Disposition: inline; filename=\"page.html\"\r\nContent-Transfer-Encoding: quoted-printable\r\n",
                "<p>Gr=FC=DFe</p>"),
         "", "<p>Grüße</p>", "page.html", "<p>Gr\xfc\xdf" "e</p>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto json = served(c.message).second;
        // Gmail sends a signature's data in the message; the test server gives every attachment an id.
        for (auto& part : json["payload"]["parts"]) {
            // Every other part stays as the server gave it. The named page is a single part and
            // has no parts to go through.
            if (part["filename"] != "signature.asc") continue;
            // Replaces the whole body object and not just its data, so that the attachment id the
            // test server gave is gone as well. Otherwise the part would look like one that can be
            // fetched later.
            part["body"] = {{"size", signature.size()}, {"data", base64url_encode(signature)}};
        }
        auto id = stored(parsed(json));
        ASSERT_TRUE(id.valid());
        write([&](os::Transaction& t) {
            auto m = t.fetch_existing<CVTMessage>(id);
            EXPECT_EQ(m->text(), c.text);
            EXPECT_EQ(m->html(), c.html);
            ASSERT_EQ(m->attachments().size(), 1u);
            // All four count as external, even the patch and the page, which are marked inline.
            EXPECT_EQ(std::tuple(m->attachmentCount(), m->attachmentExternalCount()), std::tuple(1, 1));
            auto a = m->attachments()[0];
            EXPECT_EQ(a->name(), c.attachment);
            EXPECT_EQ(a->downloaded(), 1);
            // With no id there is nothing to ask the server for later. The data in the message is
            // the only copy, so the record must already be marked downloaded and its file must be
            // complete.
            EXPECT_EQ(a->gmailAttachmentId().value_or(""), "");
            EXPECT_EQ(file_text(*a), c.contents);
            EXPECT_EQ(a->is_calendar(), c.attachment == "calendar.vcs" ? 1 : 0);
        });
    }
}

// Data that is not web-safe Base64 reads no better when fetched again: the message is stored with the part
// marked unreadable (and logged), so the next synchronisation finds it stored.
TEST_F(MessageRecords, PartsThatCannotBeReadAreMarkedAndTheMessageKept) {
    auto json = served(rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                              "--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
                              "--c\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                              "--c\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--c--\r\n"
                              "--b\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"a.gif\"\r\n\r\nx\r\n"
                              "--b\r\nContent-Type: text/x-diff\r\nContent-Disposition: inline; filename=\"fix.patch\"\r\n\r\n"
                              "+b\r\n--b--\r\n")).second;
    // A reference into json: the three edits below change the document itself and must come before
    // it is parsed. Part 0 is the multipart/alternative, part 1 the image and part 2 the patch.
    auto& parts = json["payload"]["parts"];
    parts[0]["parts"][0]["body"]["data"] = "%%% not base64 %%%";
    parts[1]["body"]["data"] = "%%%";  // the download fetches it by its id
    parts[2]["body"]["data"] = "%%%";  // no id: nothing left to fetch
    auto message = parsed(json);

    // Must exist before the message is stored, as it is used to count the lines logged during both
    // calls of stored.
    LogCapture log;
    auto id = stored(message);
    ASSERT_TRUE(id.valid());
    // The second call finds the stored message and returns the same record. The log count of
    // exactly 1 below covers both calls, so the bad part is not read and reported again.
    EXPECT_EQ(stored(message), id);
    EXPECT_EQ(count<CVTMessage>(), 1);
    // Parts are named by their position in the tree, counted from 0: "0.0" is the first child of
    // the first part, which is the plain text.
    EXPECT_EQ(log.count_starting_with("unreadable body part 0.0 of message " + message.id->text), 1);
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        // Only the unreadable plain text is replaced by the notice; its HTML alternative can still
        // be read and stays as it was sent.
        EXPECT_EQ(m->text(), "[A part of this message could not be read.]");
        EXPECT_EQ(m->html(), "<p>html</p>");
        // The patch leaves no attachment record, as it has neither readable data nor an id. The
        // image keeps its record and its id, so a download can still get it.
        ASSERT_EQ(m->attachments().size(), 1u);
        EXPECT_EQ(m->attachments()[0]->name(), "a.gif");
        EXPECT_EQ(m->attachments()[0]->downloaded(), 0);
        EXPECT_FALSE(m->attachments()[0]->gmailAttachmentId().value_or("").empty());
    });
}

TEST_F(MessageRecords, MessageThatFailsPartWayLeavesNothing) {
    auto good = fetched(rfc822("Subject: kept\r\nMessage-ID: <kept@x>\r\n", "fine"));
    std::string multipart = rfc822(
        "Subject: broken\r\nCc: Only Here <only@example.com>\r\nMessage-ID: <broken@x>\r\nReferences: <ref-only@x>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
        "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<p>second</p>\r\n"
        "--b\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"a.gif\"\r\n\r\nx\r\n--b--\r\n");
    auto json = served(multipart).second;
    // The image data is put into the message so that an attachment file exists by the time the
    // store refuses the record. Without it, the check of the folders at the end would have nothing
    // to catch.
    json["payload"]["parts"][2]["body"]["data"] = base64url_encode(tiny_gif);  // written before the failure
    auto broken = parsed(json);
    refuse_messages_with_subject("broken");

    auto before_addresses = count<CVTAddress>();
    // Both messages go through one transaction. The refused one must come back as null without an
    // exception and without undoing the good one that was written just before it.
    auto [kept, failed] = write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(owner);
        auto k = CVTMessageUtility::create_or_update_message(good, account, nullptr, t);
        auto f = CVTMessageUtility::create_or_update_message(broken, account, nullptr, t);
        return std::pair(k ? k->object_id() : os::ObjectID{}, f ? f->object_id() : os::ObjectID{});
    });
    EXPECT_TRUE(kept.valid());
    EXPECT_FALSE(failed.valid());
    write([&](os::Transaction& t) {
        EXPECT_EQ(t.count(os::fetch_of<CVTMessage>()), 1);
        EXPECT_EQ(t.count(os::fetch_of<CVTThread>()), 1);
        EXPECT_EQ(t.count(os::fetch_of<CVTAttachment>()), 0);
        EXPECT_EQ(t.count(os::fetch_of<CVTMessageId>()), 1);  // only the kept message's
        // A sort row without a message would be a leftover of the refused one: its message is gone
        // but the row that listed it in a thread is not.
        EXPECT_EQ(t.count(os::fetch_of<CVTThreadSort>().where(os::key("message") == std::nullopt)), 0);
        EXPECT_FALSE(CVTMessageUtility::find_message(*t.fetch_existing<CVTAccount>(owner), broken.id->text, t));
        EXPECT_EQ(t.fetch_existing<CVTMessage>(kept)->subject(), "kept");
    });
    // Counted from before the batch: the kept message adds its sender and its recipient, which
    // makes 2. The extra Cc address of the refused message must not be among them.
    EXPECT_EQ(count<CVTAddress>(), before_addresses + 2);  // ann and me, not "Only Here"
    // Only the kept message's folder of files is left.
    std::size_t message_folders = 0;
    // Each message has a folder of its own directly under a directory called "AMessages", so
    // entries whose parent has that name are counted as messages.
    for (auto& entry : fs::recursive_directory_iterator(files())) {
        if (entry.path().parent_path().filename() == "AMessages") ++message_folders;
    }
    // At most one, not exactly one: the kept message has no attachments, so it may have no folder
    // at all.
    EXPECT_LE(message_folders, 1u);

    // The next synchronisation reads the message again and stores it once the store takes it.
    heal_messages();
    // Stores the same parsed message as before. This works only if the failed attempt left nothing
    // behind that would be taken for the message.
    EXPECT_TRUE(stored(broken).valid());
}

// A batch looks its addresses and Message-IDs up once. A record that went away within the batch (with a
// message that failed part-way, or with a deleted message) is made again for the next message that names it.
TEST_F(MessageRecords, RecordsThatWentAwayInABatchAreMadeAgain) {
    // Stored in an earlier transaction, so Solo's record already exists when the batch begins, and
    // this message is the only one that uses it.
    auto solo = stored(fetched(rfc822("Subject: old\r\nCc: Solo <solo@example.com>\r\n", "old")));
    // Shared by the refused and the good message, so that the good one names exactly the addresses
    // and the Message-ID that have just gone away.
    const std::string headers = "Cc: Only Here <only@example.com>, Solo <solo@example.com>\r\nReferences: <ref-only@x>\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n";
    auto json = served(rfc822("Subject: broken\r\n" + headers,
                              "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b\r\nContent-Type: text/html\r\n\r\n"
                              "<p>second</p>\r\n--b--\r\n")).second;
    auto broken = parsed(json);
    refuse_messages_with_subject("broken");
    auto good = fetched(rfc822("Subject: good\r\n" + headers, "--b\r\nContent-Type: text/plain\r\n\r\nfine\r\n--b--\r\n"));

    // The order matters. The refused message first makes "Only Here" and ref-only@x and takes them
    // away again, then the deletion removes Solo, and only then does the good message ask for all
    // three. A lookup remembered from earlier in the transaction would hand it records that no
    // longer exist.
    auto kept = write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(owner);
        EXPECT_FALSE(CVTMessageUtility::create_or_update_message(broken, account, nullptr, t));
        CVTMessageUtility::delete_message(t.fetch_existing<CVTMessage>(solo), false, t);  // "solo" goes with it
        auto m = CVTMessageUtility::create_or_update_message(good, account, nullptr, t);
        return m ? m->object_id() : os::ObjectID{};
    });
    ASSERT_TRUE(kept.valid());
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(kept);
        EXPECT_EQ(mails(m->cc()), (std::set<std::string>{"only@example.com|Only Here", "solo@example.com|Solo"}));
        // A count of 1 means that only the good message is linked. A link left over from the
        // refused or the deleted message would make it 2.
        for (auto& a : m->cc()) EXPECT_EQ(a->messageCc_count(), 1u) << *a->mail();
        ASSERT_EQ(m->references().size(), 1u);
        EXPECT_EQ(m->references()[0]->messageId(), "ref-only@x");
        // Looked up in a new transaction, so the records are really in the store and not just
        // remembered by the batch that made them.
        EXPECT_TRUE(CVTAddressUtility::find_address("only@example.com_only here", t));
        EXPECT_TRUE(CVTAddressUtility::find_address("solo@example.com_solo", t));
        EXPECT_TRUE(CVTMessageUtility::find_message_id("ref-only@x", t));
    });
}

// Attachment files are written while a batch's records are built. When the batch never lands (a later step
// of its transaction fails, or the commit itself fails) the files of its new messages go with it.
TEST_F(MessageRecords, FilesOfABatchThatNeverCommitsAreRemoved) {
    auto json = served(rfc822("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                              "--b\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
                              "--b\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"a.gif\"\r\n\r\n"
                              "x\r\n--b--\r\n")).second;
    json["payload"]["parts"][1]["body"]["data"] = base64url_encode(tiny_gif);
    auto message = parsed(json);
    // A fault only the commit finds: a deferred reference to no account, added with every new message row.
    auto fail_commits = [&] {
        // A deferred foreign key is checked at COMMIT and not at the insert, so every step of the
        // batch succeeds and only its end fails. SQLite enforces foreign keys per connection, so
        // this relies on the store's own connection having them switched on.
        store_sql("CREATE TABLE commit_fault (account INTEGER REFERENCES \"CVTAccount\"(\"Z_ID\") DEFERRABLE INITIALLY DEFERRED);"
                  "CREATE TRIGGER commit_fault_on_message AFTER INSERT ON \"CVTMessage\" "
                  "BEGIN INSERT INTO commit_fault VALUES (-1); END;");
    };

    // The failing commit comes second because its trigger stays in the database once added. With
    // the rounds swapped, the round with the later step would carry that fault as well.
    for (bool at_commit : {false, true}) {
        SCOPED_TRACE(at_commit ? "the commit fails" : "a later step fails");
        if (at_commit) fail_commits();
        // Declared outside the transaction so that the paths are still known after the exception,
        // when the records that gave them are gone.
        std::vector<std::string> written;
        bool committed = true;
        try {
            write([&](os::Transaction& t) {
                auto record = CVTMessageUtility::create_or_update_message(message, t.fetch_existing<CVTAccount>(owner), nullptr, t);
                ASSERT_TRUE(record);
                for (auto& a : record->attachments()) {
                    written.push_back(CVTPathUtility::attachment_path(*a));
                    EXPECT_TRUE(fs::exists(written.back())) << "written while the records are built";
                }
                // Thrown after the record is built and its file checked, so the file is certainly
                // on disk when the transaction is abandoned. In the other round nothing is thrown
                // here and the exception has to come from the commit.
                if (!at_commit) throw std::runtime_error("a later step of the batch failed");
            });
        } catch (const std::exception&) {
            committed = false;
        }
        // Guards the checks that follow: if neither fault had worked, the batch would have been
        // committed and its file would rightly exist.
        EXPECT_FALSE(committed);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_FALSE(fs::exists(written[0])) << written[0];
        // Two levels up from the file: first the attachment's own folder, then the message's.
        // Removing just the file would leave empty folders behind.
        EXPECT_FALSE(fs::exists(fs::path(written[0]).parent_path().parent_path())) << "the message's folder";
        EXPECT_EQ(count<CVTMessage>(), 0);
    }
}

TEST_F(MessageRecords, RefreshChangesLabelsAndFlagsOnly) {
    auto [peer_id, json] = served(rfc822("Subject: first\r\n", "body one"), {"INBOX", "UNREAD"});
    auto id = stored(parsed(json));
    ASSERT_TRUE(id.valid());
    // Adds STARRED and Label_1 and takes UNREAD away at the server. INBOX is not mentioned and
    // therefore stays, which gives the three labels expected below.
    content_peer().modify_labels(content_mail, peer_id, {"STARRED", "Label_1"}, {"UNREAD"});
    auto again = parsed(peer_message_json(peer_id));
    again.payload->headers.push_back({"Subject", "changed on the way"});  // headers are not read again
    auto second = stored(again);
    EXPECT_EQ(second, id);
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        EXPECT_EQ(label_set(*m), (std::set<std::string>{"INBOX", "STARRED", "Label_1"}));
        EXPECT_EQ(std::tuple(m->unread(), m->starred(), m->flagged()), std::tuple(0, 1, 1));
        EXPECT_EQ(m->subject(), "first");
        EXPECT_EQ(m->text(), "body one");
        std::set<std::string> thread_labels;
        for (auto& f : m->thread()->folders()) thread_labels.insert(*f->gmailLabelId());
        // The message is alone in its thread, so the thread's folders must equal its own. An
        // UNREAD left on the thread would show that the refresh updated just the message.
        EXPECT_EQ(thread_labels, label_set(*m));
    });
    // A "minimal" answer (no payload) of an unknown message creates nothing.
    auto minimal = parsed(peer_message_json(peer_id, "minimal"));
    // The id has to be one the store does not know. With the real id the stored message would be
    // found and the result would be valid.
    minimal.id = gmail::GmailId::from_hex("abcdef");
    EXPECT_FALSE(stored(minimal).valid());
}

TEST_F(MessageRecords, HardAndSoftDelete) {
    auto [first_id, first_json] = served(rfc822("Subject: one\r\nMessage-ID: <one@x>\r\nCc: Solo <solo@example.com>\r\n"
                                                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                                                "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: image/gif\r\n"
                                                "Content-Disposition: attachment; filename=\"a.gif\"\r\n\r\nx\r\n--b--\r\n"));
    // With its data in the message, the image is written at once, so there is a folder on disk for
    // the deletion to remove.
    first_json["payload"]["parts"][1]["body"]["data"] = base64url_encode(tiny_gif);
    auto one = stored(parsed(first_json));
    // The reply gets the thread id of the first message and cites its Message-ID. It therefore
    // shares the thread, the sender and the record of one@x, none of which may go when the first
    // message is deleted.
    auto two = stored(parsed(served(rfc822("Subject: Re: one\r\nMessage-ID: <two@x>\r\nIn-Reply-To: <one@x>\r\n"
                                           "References: <one@x>\r\n",
                                           "reply"),
                                    {"INBOX", "UNREAD"}, first_json["threadId"].get<std::string>())
                                 .second));
    ASSERT_TRUE(one.valid() && two.valid());
    std::string folder = write([&](os::Transaction& t) {
        auto m1 = t.fetch_existing<CVTMessage>(one);
        EXPECT_EQ(m1->thread()->row(), t.fetch_existing<CVTMessage>(two)->thread()->row());
        // The path is worked out while the message exists, as the record it is derived from is
        // gone after the deletion.
        return CVTPathUtility::message_folder(*m1, false);
    });
    ASSERT_TRUE(fs::exists(folder));

    write([&](os::Transaction& t) {
        CVTMessageUtility::delete_message(t.fetch_existing<CVTMessage>(one), false, t);
        EXPECT_TRUE(fs::exists(folder));  // files go only after the commit
    });
    EXPECT_FALSE(fs::exists(folder));
    write([&](os::Transaction& t) {
        EXPECT_FALSE(t.fetch_existing<CVTMessage>(one));
        auto m2 = t.fetch_existing<CVTMessage>(two);
        auto thread = m2->thread();
        ASSERT_TRUE(thread);
        EXPECT_EQ(thread->messages_count(), 1u);
        // The thread may keep rows for the remaining message only; a row for the deleted one would
        // list a message that cannot be opened.
        for (auto& row : thread->sort_threads()) EXPECT_EQ(row->message()->row(), m2->row());
        // "solo" named only the deleted message; "ann" still sends the other one; "one@x" is still cited.
        EXPECT_FALSE(CVTAddressUtility::find_address("solo@example.com_solo", t));
        EXPECT_TRUE(CVTAddressUtility::find_address("ann@example.com_ann example", t));
        EXPECT_TRUE(CVTMessageUtility::find_message_id("one@x", t));
        EXPECT_EQ(t.count(os::fetch_of<CVTAttachment>()), 0);
    });

    // Deleting the last message must also clear what the two shared: the thread, its sort rows,
    // both Message-IDs and Ann's address. The counts of 0 below hold because the store then has no
    // other message.
    write([&](os::Transaction& t) { CVTMessageUtility::delete_message(t.fetch_existing<CVTMessage>(two), false, t); });
    write([&](os::Transaction& t) {
        EXPECT_EQ(t.count(os::fetch_of<CVTThread>()), 0);
        EXPECT_EQ(t.count(os::fetch_of<CVTThreadSort>()), 0);
        EXPECT_EQ(t.count(os::fetch_of<CVTMessageId>()), 0);
        EXPECT_FALSE(CVTAddressUtility::find_address("ann@example.com_ann example", t));
    });

    // Soft mode only marks a draft deleted.
    auto draft = write([&](os::Transaction& t) {
        auto d = t.create<CVTLocalMessage>();
        d->set_account(t.fetch_existing<CVTAccount>(owner));
        d->set_local_draft(1);
        d->set_draft_is_online(1);
        // The second argument chooses soft mode: the draft keeps its record, gets the deleted mark
        // and is no longer counted as online, so draft_is_online goes from 1 to 0.
        CVTMessageUtility::delete_message(d, true, t);
        return d->object_id();
    });
    write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(draft);
        ASSERT_TRUE(d);
        EXPECT_EQ(std::tuple(d->local_deleted_draft(), d->draft_is_online()), std::tuple(1, 0));
    });
}

namespace {
// Stands in for the desktop and keeps only the body of each notification, in order of delivery.
// Withdrawals are ignored, so the list never shrinks.
class RecordingSink : public NotificationSink {
public:
    void deliver(const DesktopNotification& n) override { delivered.push_back(n.body); }
    void withdraw(const std::string&) override {}
    std::vector<std::string> delivered;
};
}  // namespace

TEST_F(MessageRecords, NewMailNotificationOnlyAfterTheFirstSync) {
    auto sink = std::make_shared<RecordingSink>();
    // Has to be set before the first message is stored; otherwise a notification from the first
    // synchronisation would go elsewhere and the test would not see it.
    services->hooks<NotificationSinkHooks>().object = sink;
    auto message_at = [&](const std::string& subject, std::int64_t seconds) {
        testpeer::NewMessage m;
        m.rfc822 = rfc822("Subject: " + subject + "\r\n", "text");
        // Gmail's internal date is in milliseconds, while the tests and os::Date here count in
        // seconds.
        m.internal_date_ms = seconds * 1000;
        return parsed(peer_message_json(content_peer().add_message(content_mail, m).id));
    };
    auto set_inbox = [&](std::optional<os::Date> newest, std::optional<os::Date> last_update) {
        // Written in a transaction of its own, so that the next stored message sees the new dates.
        // The two dates are the values a new message is measured against: the newest message the
        // folder has, or else its last update.
        write([&](os::Transaction& t) {
            auto inbox = t.fetch_existing<CVTFolder>(folders["INBOX"]);
            inbox->set_max_message_date(newest);
            inbox->set_lastUpdate(last_update);
        });
    };
    // First synchronisation: the inbox has never been read.
    EXPECT_TRUE(stored(message_at("first sync", 1700000100)).valid());
    // The newest known message is at second 1700000000. One from that same second is not newer and
    // stays silent, while the one at 1700000001 is announced.
    set_inbox(os::Date(1700000000s), std::nullopt);
    EXPECT_TRUE(stored(message_at("same second", 1700000000)).valid());
    EXPECT_TRUE(stored(message_at("newer", 1700000001)).valid());
    // A resync that cleared the folder falls back to the last synchronisation.
    set_inbox(std::nullopt, os::Date(1700000500s));
    // With the last update at 1700000500, the message at 1700000400 is taken as old mail read
    // again, and the one at 1700000600 is announced.
    EXPECT_TRUE(stored(message_at("before last sync", 1700000400)).valid());
    EXPECT_TRUE(stored(message_at("after last sync", 1700000600)).valid());
    main_queue::spin_until([&] { return sink->delivered.size() >= 2; }, 2s);
    // The wait above stops at the second delivery. This extra time on the main queue gives an
    // unwanted third one the chance to arrive before the count is checked.
    main_queue::spin_until([] { return false; }, 50ms);
    ASSERT_EQ(sink->delivered.size(), 2u);
    EXPECT_TRUE(sink->delivered[0].starts_with("newer"));
    EXPECT_TRUE(sink->delivered[1].starts_with("after last sync"));
}

// Dates past what a date holds (about the year 2262) read as none instead of overflowing.
TEST_F(MessageRecords, DatesOutOfRangeReadAsNone) {
    testpeer::NewMessage m;
    m.rfc822 = "From: ann@example.com\r\nTo: me@vantor.test\r\nDate: Mon, 1 Jan 4046 00:00:00 +0000\r\n"
               "Subject: far\r\n\r\ntext";
    // About 10^14 seconds, or some three million years. A signed 64-bit count of nanoseconds ends
    // at about 9.2 * 10^9 seconds after 1970, so scaling this value up would overflow. The Date
    // header is out of range too, so neither date can stand in for the other.
    m.internal_date_ms = 99'999'999'999'999'999;
    auto created = stored(parsed(peer_message_json(content_peer().add_message(content_mail, m).id)));
    ASSERT_TRUE(created.valid());
    write([&](os::Transaction& t) {
        auto message = t.fetch_existing<CVTMessage>(created);
        EXPECT_EQ(message->internal_date(), os::Date{});
        EXPECT_EQ(message->date(), os::Date{});
    });
}

TEST_F(MessageRecords, SearchDownloadsMarkThreadsAndSuggestOnce) {
    auto [peer_id, json] = served(rfc822("Subject: Quarterly figures\r\n", "numbers"));
    auto message = parsed(json);
    CVTSearchInfo search;
    search.search_index = 42;
    search.suggestion = true;
    // The search is captured by reference, so changing its number between two calls changes what
    // the next call stores.
    auto store_with_search = [&](const gmail::Message& m) {
        return write([&](os::Transaction& t) {
            auto r = CVTMessageUtility::create_or_update_message(m, t.fetch_existing<CVTAccount>(owner), &search, t);
            return r ? r->object_id() : os::ObjectID{};
        });
    };
    auto id = store_with_search(message);
    ASSERT_TRUE(id.valid());
    search.search_index = 43;
    EXPECT_EQ(store_with_search(message), id);  // found again: no second suggestion
    write([&](os::Transaction& t) {
        auto thread = t.fetch_existing<CVTMessage>(id)->thread();
        // The two numbers part on the second download: search_index follows the latest search, 43,
        // while search_online keeps 42.
        EXPECT_EQ(thread->search_index(), 43);
        EXPECT_EQ(thread->search_online(), 42);  // the number of the search that created the thread
        auto suggestions = t.fetch_all<CVTSearchSuggestion>(os::fetch_of<CVTSearchSuggestion>());
        ASSERT_EQ(suggestions.size(), 1u);
        EXPECT_EQ(suggestions[0]->title(), "Quarterly figures");
        // The suggestion takes its title from the subject and keeps the number of the first
        // search; finding the message again neither adds a suggestion nor changes this one.
        EXPECT_EQ(suggestions[0]->search_index(), 42);
    });
}

TEST_F(MessageRecords, LocalDraftDeletedByTheUserIsReplacedByTheServerCopy) {
    auto [peer_id, json] = served(rfc822("Subject: Draft on the server\r\n", "server text"), {"DRAFT"});
    auto message = parsed(json);
    auto draft = write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(owner);
        auto d = t.create<CVTLocalMessage>();
        d->set_account(account);
        // The draft carries the message and thread ids of the server's copy, so the two stand for
        // the same mail. The deleted mark set below is what separates this draft from one the user
        // still works on.
        d->set_gmailMessageId(peer_id);
        d->set_gmailThreadId(message.thread_id->text);
        d->set_local_draft(1);
        d->set_local_deleted_draft(1);
        d->set_subject(std::string("local subject"));
        d->add_to_folders(t.fetch_existing<CVTFolder>(folders["DRAFT"]));
        CVTThreadUtility::attach_message_to_thread(account, d, t);
        return d->object_id();
    });
    auto id = stored(message);
    ASSERT_TRUE(id.valid());
    // The server's copy is a new record and not the old draft filled with new text, so nothing of
    // the local subject or the draft state can remain on it.
    EXPECT_NE(id, draft);
    write([&](os::Transaction& t) {
        EXPECT_FALSE(t.fetch_existing<CVTLocalMessage>(draft));
        auto m = t.fetch_existing<CVTMessage>(id);
        EXPECT_FALSE(local_draft_of(m));
        EXPECT_EQ(m->subject(), "Draft on the server");
        EXPECT_EQ(m->text(), "server text");
        EXPECT_EQ(t.count(os::fetch_of<CVTMessage>()), 1);
    });
}

TEST_F(MessageRecords, LocalAttachmentsFromFiles) {
    auto source = home.path() / "picture.gif";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before anything copies it.
    std::ofstream(source, std::ios::binary) << tiny_gif;
    auto id = stored(fetched(rfc822("Subject: with a local file\r\n", "x")));
    write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(id);
        // Passing true makes the attachment an inline one, so external is 0; the calls with false
        // give 1. 43 is the size of the GIF in bytes, and the empty name is replaced by
        // "attachment".
        auto unnamed = CVTAttachmentUtility::create_local_attachment(m, true, "cid1", 43, "", source, t);
        EXPECT_EQ(unnamed->name(), "attachment");
        EXPECT_EQ(std::tuple(unnamed->is_local(), unnamed->external(), unnamed->downloaded()), std::tuple(1, 0, 1));
        EXPECT_EQ(unnamed->date(), m->date());
        // The directory part of "../Logo.GIF" is dropped, while the capitals in the name are kept.
        auto named = CVTAttachmentUtility::create_local_attachment(m, false, "", 43, "../Logo.GIF", source, t);
        EXPECT_EQ(std::tuple(named->name().value_or(""), named->mime(), named->external()), std::tuple("Logo.GIF", 2, 1));
        // The source does not exist. The record is made all the same, so the caller gets an
        // attachment it can fill later and not a null.
        auto path = CVTAttachmentUtility::create_local_attachment(m, false, "", 43, "missing.txt", home.path() / "nope", t);
        EXPECT_EQ(path->downloaded(), 0);  // the copy failed: logged, not downloaded
        // A file already in place counts as downloaded without copying.
        std::ofstream(CVTPathUtility::attachment_path(*path)) << "already here";
        // The source is still missing, so only the file already in place can turn downloaded to 1.
        // The size 12 is the length of "already here".
        CVTAttachmentUtility::populate_local_attachment(*path, false, "", 12, "missing.txt", home.path() / "nope");
        EXPECT_EQ(path->downloaded(), 1);
    });
}
