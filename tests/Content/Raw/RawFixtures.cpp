/*
 * Builds the sample messages that tests and fuzz targets read. The TNEF samples are returned as
 * TnefWriter objects, not bytes, so one can be embedded in another before bytes() serialises the
 * outermost; the mail samples are finished strings with CRLF line ends. At the end a map gathers
 * serialised samples under file names. Expected texts in the tests repeat these values exactly, so
 * changing a subject, date or property here also changes what those tests must expect.
 */
#include "RawFixtures.h"

namespace vantor::test {

using P = TnefProperty;

namespace tnef_fixture {

// The result has 300 characters, 296 letters plus the four of the extension, which is more than
// the 255 bytes common file systems allow for one name.
std::string long_name() {
    // Appended rather than concatenated: GCC 12 reads the temporary of `string + ".pdf"` as out of bounds.
    std::string name(296, 'n');
    name += ".pdf";
    return name;
}

TnefWriter plain_message() {
    TnefWriter w;
    w.message_class = "IPM.Note";
    w.from = "sender@example.com";
    w.subject = "Quarterly report";
    w.date_sent = TnefDate{2024, 3, 5, 14, 30, 15};
    // The font table sits in a group of its own, so Arial is not body text. The escape \'e9 is a
    // single byte, é in Windows-1252, and \par separates the two lines.
    w.properties.push_back(P::binary(0x1009, compressed_rtf(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}Hello\par Team caf\'e9})")));
    TnefAttachment a;
    a.title = "report.txt";
    a.data = Bytes{'a', 'b', 'c'};
    w.attachments.push_back(a);
    return w;
}

TnefWriter named_attachments() {
    TnefWriter w;
    w.message_class = "IPM.Note";
    w.subject = "Names";
    w.properties.push_back(P::unicode(0x0C1F, "fallback@example.com"));
    // The byte 0xE9 followed by '<' is not valid UTF-8, so this HTML reads properly only in a
    // single-byte code page such as Windows-1252.
    w.properties.push_back(P::binary(0x1013, Bytes{'<', 'b', '>', 0xE9, '<', '/', 'b', '>'}));
    TnefAttachment long_one;
    long_one.title = "LONG~1.PDF";
    long_one.data = Bytes{'%', 'P', 'D', 'F'};
    long_one.properties.push_back(P::string8(0x3707, long_name()));
    TnefAttachment unicode;
    unicode.title = "RESUME~1.DOC";
    unicode.data = Bytes{'d', 'o', 'c'};
    // The same property is written twice, first as 8-bit text and then as Unicode. Only the second
    // can hold the Japanese characters, so the resulting name shows which one was used. Each \xe9
    // ends where it should because neither 's' nor '.' is a hex digit.
    unicode.properties.push_back(P::string8(0x3707, "R\xe9sum\xe9.docx"));
    unicode.properties.push_back(P::unicode(0x3707, "R\u00e9sum\u00e9 \u65e5\u672c.docx"));
    // Has no title, so its only name is a property value that contains parent directory steps. The
    // attachment after it has neither title nor name property.
    TnefAttachment path_like;
    path_like.data = Bytes{'x'};
    path_like.properties.push_back(P::string8(0x3001, "../../etc/passwd"));
    TnefAttachment untitled;
    untitled.data = Bytes{'u'};
    w.attachments = {long_one, unicode, path_like, untitled};
    return w;
}

namespace {
// Request and cancellation share all content and differ only in the message class passed in, which
// lets a test derive one expected text from the other.
TnefWriter meeting(const std::string& message_class) {
    TnefWriter w;
    w.message_class = message_class;
    w.subject = "Planning";
    w.body = "Agenda; items, here\r\nsecond line";
    w.properties = {
        P::string8(0x0070, "Planning"),
        P::string8(0x0C1F, "SMTP:boss@example.com"),
        P::string8(0x0002, "Room 1"),
        P::binary(0x0003, Bytes{0x04, 0x00, 0xAB}).as_named(),
        P::int32(0x8201, 2).as_named(),
        P::string8(0x823B, "ann@example.com; bob@example.com").as_named(),
        P::string8(0x823C, "carl@example.com").as_named(),
        P::system_time(0x820D, 2024, 4, 1, 9, 0, 0).as_named(),
        P::system_time(0x820E, 2024, 4, 1, 10, 30, 0).as_named(),
        P::system_time(0x8202, 2024, 3, 1, 8, 5, 9).as_named(),
        P::boolean(0x8506, true).as_named(),
    };
    // Gives FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10. Byte 4 selects weekly and byte 14 the
    // interval. Byte 22 is a day mask with Sunday as bit 0: 0x22 is 0x02 for Monday plus 0x20 for
    // Friday. The 0x22 at 26 is a separate mark, saying that a count follows at 30. The other
    // bytes stay zero.
    std::string recurrence(40, '\0');
    recurrence[4] = 0x0B;
    recurrence[14] = 2;
    recurrence[22] = 0x22;
    recurrence[26] = 0x22;
    recurrence[30] = 10;
    // Has to come after the assignment to properties above, which replaces the whole list.
    w.properties.push_back(P::binary(0x8216, Bytes(recurrence.begin(), recurrence.end())).as_named());
    return w;
}
}  // namespace

TnefWriter meeting_request() { return meeting("IPM.Microsoft Schedule.MtgReq"); }
TnefWriter meeting_cancellation() { return meeting("IPM.Microsoft Schedule.MtgCncl"); }

TnefWriter task() {
    TnefWriter w;
    w.message_class = "IPM.Task";
    w.message_id = "task-42";
    w.subject = "File taxes";
    w.body = "Before April, with receipts";
    w.properties = {
        P::string8(0x8122, "Me").as_named(),
        P::string8(0x0E04, "Ann; Bob"),
        P::string8(0x811F, "ann@example.com; bob@example.com;").as_named(),
        P::system_time(0x3007, 2024, 2, 1, 12, 0, 0),
        P::system_time(0x8517, 2024, 4, 15, 23, 59, 59).as_named(),
        P::system_time(0x3008, 2024, 2, 29, 6, 7, 8),
        P::boolean(0x8506, false).as_named(),
    };
    return w;
}

// Sets both a message body and 0x1000, so that two separate notes come out. The given name is the
// one Unicode property and starts with a non-ASCII letter, while the others are 8-bit strings.
TnefWriter contact() {
    TnefWriter w;
    w.message_class = "IPM.Contact";
    w.subject = "Ann Example";
    w.body = "Met at the fair\r\nlikes tea.";
    w.properties = {
        P::string8(0x3001, "Ann Example"),
        P::string8(0x3A11, "Example"),
        P::unicode(0x3A06, "\u00c4nn"),
        P::string8(0x3A16, "ACME"),
        P::string8(0x3A18, "R&D"),
        P::string8(0x3A17, "Engineer"),
        P::string8(0x1000, "Body note"),
        P::string8(0x3A27, "Springfield"),
        P::string8(0x3A1C, "+1 555 0100"),
        P::string8(0x3A08, "+1 555 0199"),
        P::string8(0x8083, "ann@example.com").as_named(),
        P::string8(0x8093, "").as_named(),
        P::string8(0x8094, "hidden@example.com").as_named(),
        P::system_time(0x3A42, 1990, 7, 1, 0, 0, 0),
    };
    return w;
}

TnefWriter note_with_nested_items() {
    TnefWriter w;
    w.message_class = "IPM.Note";
    w.subject = "Forwarded items";
    TnefAttachment file;
    file.title = "notes.txt";
    file.data = Bytes{'n'};
    // The plain file stands between the two embedded items, so a reader that handled one kind
    // before the other would change the order.
    w.attachments = {contact().as_embedded_attachment(), file, task().as_embedded_attachment()};
    return w;
}

// Wraps the contact from the inside out. With levels = 3 the first round makes "Level 3" around
// the contact and the last makes "Level 1", the outermost. With zero levels the contact itself is
// returned.
TnefWriter nested_chain(int levels) {
    TnefWriter inner = contact();
    for (int i = 0; i < levels; ++i) {
        TnefWriter outer;
        outer.message_class = "IPM.Note";
        outer.subject = "Level " + std::to_string(levels - i);
        outer.attachments = {inner.as_embedded_attachment()};
        inner = outer;
    }
    return inner;
}

}  // namespace tnef_fixture

namespace eml_fixture {

// Nests alternative inside related inside mixed, and each inner boundary is closed before the
// outer one goes on. The HTML refers to the image by cid:logo@x, which must match the Content-ID.
// The later parts vary how a file is named: inline without a name, inline with one, and an
// attachment whose name holds a path. The enclosed message has its own boundary and attachment.
std::string multipart_message() {
    return "From: Ann Example <ann@example.com>\r\n"
           "To: Bob <bob@example.com>, carl@example.com\r\n"
           "Cc: team: dee@example.com, eve@example.com;\r\n"
           "Reply-To: replies@example.com\r\n"
           "Subject: Weekly update\r\n"
           "Date: Tue, 05 Mar 2024 14:30:15 +0100\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
           "\r\n"
           "--outer\r\n"
           "Content-Type: multipart/related; boundary=\"rel\"\r\n"
           "\r\n"
           "--rel\r\n"
           "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
           "\r\n"
           "--alt\r\n"
           "Content-Type: text/plain; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n"
           "Hello caf=E9\r\n"
           "--alt\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "\r\n"
           "<p>Hello <img src=\"cid:logo@x\"></p>\r\n"
           "--alt--\r\n"
           "--rel\r\n"
           "Content-Type: image/png\r\n"
           "Content-ID: <logo@x>\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "iVBORw0KGgo=\r\n"
           "--rel--\r\n"
           "--outer\r\n"
           "Content-Type: application/pdf\r\n"
           "Content-Disposition: inline\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "JVBERi0xLjQ=\r\n"
           "--outer\r\n"
           "Content-Type: audio/mpeg\r\n"
           "Content-Disposition: inline; filename=\"song.mp3\"\r\n"
           "\r\n"
           "ID3\r\n"
           "--outer\r\n"
           "Content-Type: text/plain\r\n"
           "Content-Disposition: attachment; filename=\"../../notes.txt\"\r\n"
           "\r\n"
           "a note\r\n"
           "--outer\r\n"
           "Content-Type: message/rfc822\r\n"
           "\r\n"
           "From: Inner <inner@example.com>\r\n"
           "Subject: Inner message\r\n"
           "Content-Type: multipart/mixed; boundary=\"inner\"\r\n"
           "\r\n"
           "--inner\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "inner body\r\n"
           "--inner\r\n"
           "Content-Type: text/csv\r\n"
           "Content-Disposition: attachment; filename=\"data.csv\"\r\n"
           "\r\n"
           "a,b\r\n"
           "--inner--\r\n"
           "--outer--\r\n";
}

// The calendar is the whole body, with no multipart around it. Received and Date differ, 08:00 UTC
// on 6 March against 13:30:15 UTC on 5 March, so a result shows which header was used.
std::string calendar_message() {
    return "From: organizer@example.com\r\n"
           "To: ann@example.com\r\n"
           "Subject: Invitation\r\n"
           "Received: from mx.example.com by mx2.example.com; Wed, 06 Mar 2024 08:00:00 +0000\r\n"
           "Date: Tue, 05 Mar 2024 14:30:15 +0100\r\n"
           "Content-Type: text/calendar; method=REQUEST\r\n"
           "\r\n"
           "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
}

// Covers three ways to write non-ASCII header text: encoded words in base64, encoded words in Q
// form, where an underscore stands for a blank, and the percent form of filename*, where
// r%C3%A9sum%C3%A9.txt is résumé.txt.
std::string encoded_names() {
    return "From: =?UTF-8?B?w4RubiBFeGFtcGxl?= <ann@example.com>\r\n"
           "To: =?ISO-8859-1?Q?Bj=F6rn?= <bjorn@example.com>\r\n"
           "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
           "\r\n"
           "--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "Body\r\n"
           "--b\r\n"
           "Content-Type: application/octet-stream; name=\"=?UTF-8?B?5pel5pys6KqeLnR4dA==?=\"\r\n"
           "Content-Disposition: attachment; filename=\"=?UTF-8?B?5pel5pys6KqeLnR4dA==?=\"\r\n"
           "\r\n"
           "x\r\n"
           "--b\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.txt\r\n"
           "\r\n"
           "y\r\n"
           "--b--\r\n";
}

std::string without_from() {
    return "To: ann@example.com\r\n"
           "Subject: No sender\r\n"
           "\r\n"
           "text\r\n";
}

// The sender is valid, so the Cc entry, a display name with empty angle brackets, is the only odd
// header.
std::string cc_without_mailbox() {
    return "From: ann@example.com\r\n"
           "Cc: Nobody <>\r\n"
           "Subject: Broken\r\n"
           "\r\n"
           "text\r\n";
}

// Each round ends inside an open header block, right after a From line, so the Content-Type added
// next belongs to that inner message. No closing lines are needed, as message/rfc822 has no
// boundary.
std::string nested_messages(int levels) {
    std::string out = "From: ann@example.com\r\nSubject: Forwarded\r\n";
    for (int i = 0; i < levels; ++i) out += "Content-Type: message/rfc822\r\n\r\nFrom: level" + std::to_string(i) + "@example.com\r\n";
    return out + "Content-Type: text/plain\r\n\r\ninnermost\r\n";
}

std::string nested_multiparts(int levels) {
    std::string out = "From: ann@example.com\r\nSubject: Nested\r\n";
    for (int i = 0; i < levels; ++i) {
        auto boundary = "b" + std::to_string(i);
        out += "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary + "\r\n";
    }
    out += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    // Closes the innermost part first. The test runs before the decrement, so two levels give
    // --b1-- and then --b0--, and zero levels give nothing.
    for (int i = levels; i-- > 0;) out += "--b" + std::to_string(i) + "--\r\n";
    return out;
}

}  // namespace eml_fixture

std::map<std::string, Bytes> all_fixtures() {
    std::map<std::string, Bytes> out;
    // Copies the characters one for one, so CRLF line ends survive and no terminating NUL is
    // added.
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    out["plain.tnef"] = tnef_fixture::plain_message().bytes();
    out["names.tnef"] = tnef_fixture::named_attachments().bytes();
    out["meeting.tnef"] = tnef_fixture::meeting_request().bytes();
    out["cancel.tnef"] = tnef_fixture::meeting_cancellation().bytes();
    out["task.tnef"] = tnef_fixture::task().bytes();
    out["contact.tnef"] = tnef_fixture::contact().bytes();
    out["nested.tnef"] = tnef_fixture::note_with_nested_items().bytes();
    out["chain.tnef"] = tnef_fixture::nested_chain(3).bytes();
    out["multipart.eml"] = text(eml_fixture::multipart_message());
    out["calendar.eml"] = text(eml_fixture::calendar_message());
    out["encoded.eml"] = text(eml_fixture::encoded_names());
    out["nofrom.eml"] = text(eml_fixture::without_from());
    // Deeper than the part tree goes, so that the fuzz targets start from the cut.
    out["nested-messages.eml"] = text(eml_fixture::nested_messages(40));
    out["nested-multiparts.eml"] = text(eml_fixture::nested_multiparts(40));
    return out;
}

}  // namespace vantor::test
