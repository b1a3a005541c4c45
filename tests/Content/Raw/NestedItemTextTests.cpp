/*
 * Turns TNEF messages into iCalendar and vCard text and compares it with expected strings, mostly
 * whole documents. A TnefWriter, filled by a fixture or by the test, is serialised and parsed
 * inside Parsed. The tests then read the last file item or pass the parsed TNEFStruct straight to
 * the helper, which leaves file naming out of the check. The expected strings repeat fixture
 * values, so the two must change together.
 */
#include <gtest/gtest.h>

#include "Content/Raw/LibytnefHelper.h"
#include "Content/Raw/LibytnefNestedHelper.h"
#include "Content/Raw/LibytnefNestedItems.h"
#include "RawFixtures.h"

namespace vantor::test {
namespace {

using H = LibytnefNestedHelper;
using P = TnefProperty;

// Member order matters: bytes is filled before the reader gets a span over it, and is destroyed
// after the reader. A failed parse is recorded by EXPECT_EQ but does not stop the test.
struct Parsed {
    Bytes bytes;
    std::unique_ptr<LibytnefHelper> reader;
    explicit Parsed(const TnefWriter& writer) : bytes(writer.bytes()) {
        reader = std::make_unique<LibytnefHelper>(std::span<const std::uint8_t>(bytes));
        EXPECT_EQ(reader->parseResult, 0);
    }
    const TNEFStruct& tnef() const { return reader->tnefStruct(); }
    // Needs at least one file item, since back() on an empty list is undefined. The messages read
    // this way here have no attachments.
    const LibytnefItem& last_item() const { return *reader->fileItems.back(); }
};

std::string text_of(const LibytnefItem& item) {
    auto data = item.fileData();
    return std::string(data.begin(), data.end());
}

// Follows from the meeting fixture: the bytes 04 00 AB become the hex text 0400AB, SMTP: is cut
// from the organizer, and 0x823B splits at its semicolon into two required attendees, while 0x823C
// gives the optional one.
const std::string meeting_text =
    "BEGIN:VCALENDAR\n"
    "METHOD:REQUEST\n"
    "PRODID:-//TNEF's Enough//TNEF's Enough//EN\n"
    "VERSION:2.0\n"
    "BEGIN:VEVENT\n"
    "UID:0400AB\n"
    "SEQUENCE:2\n"
    "ORGANIZER;CN=\"boss@example.com\":MAILTO:boss@example.com\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION;ROLE=REQ-PARTICIPANT;RSVP=TRUE;CN=\"ann@example.com\":MAILTO:ann@example.com\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION;ROLE=REQ-PARTICIPANT;RSVP=TRUE;CN=\"bob@example.com\":MAILTO:bob@example.com\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION;ROLE=OPT-PARTICIPANT;RSVP=TRUE;CN=\"carl@example.com\":MAILTO:carl@example.com\n"
    "SUMMARY:Planning\n"
    "DESCRIPTION:Agenda\\; items\\, here\\r\\nsecond line\n"
    "LOCATION: Room 1\n"
    "DTSTART:20240401T090000Z\n"
    "DTEND:20240401T103000Z\n"
    "CREATED:20240301T080509Z\n"
    "CLASS:PRIVATE\n"
    "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10\n"
    "END:VEVENT\n"
    "END:VCALENDAR\n";

TEST(NestedItemText, MeetingRequestAndCancellation) {
    Parsed request(tnef_fixture::meeting_request());
    const auto& item = request.last_item();
    EXPECT_EQ(item.fileName(), "Planning.ics");
    EXPECT_EQ(text_of(item), meeting_text);
    EXPECT_EQ(item.fileSize(), static_cast<std::int64_t>(meeting_text.size()));

    Parsed cancellation(tnef_fixture::meeting_cancellation());
    std::string expected = meeting_text;
    // Only the message class differs between the fixtures, so one line changes. METHOD:REQUEST is
    // 14 characters; if it were missing, find would return npos and replace would throw.
    expected.replace(expected.find("METHOD:REQUEST"), 14, "METHOD:CANCEL");
    EXPECT_EQ(H::SaveVCalendar(cancellation.tnef()), expected);
}

TEST(NestedItemText, CalendarDetails) {
    // Only a class ending in ".MtgCncl" cancels; an organizer without a colon is written whole; the
    // description of a compressed RTF body is quoted-printable; the required list alone uses 0x8238.
    TnefWriter w;
    w.message_class = "IPM.Appointment.MtgCnclX";
    w.properties = {P::binary(0x0C1D, Bytes{'b', 'o', 's', 's'}),
                    P::string8(0x8238, "solo@example.com").as_named(),
                    P::binary(0x1009, compressed_rtf("{\\rtf1 one\\par two}"))};
    Parsed parsed(w);
    std::string text = H::SaveVCalendar(parsed.tnef());
    EXPECT_NE(text.find("METHOD:REQUEST\n"), std::string::npos);
    EXPECT_NE(text.find("ORGANIZER;CN=\"boss\":MAILTO:boss\n"), std::string::npos);
    EXPECT_NE(text.find("ROLE=REQ-PARTICIPANT;RSVP=TRUE;CN=\"solo@example.com\""), std::string::npos);
    // The \par becomes a line break, written as =0A, and the blank that ends the control word does
    // not reach the text.
    EXPECT_NE(text.find("DESCRIPTION;QUOTED-PRINTABLE:one=0Atwo\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("RRULE"), std::string::npos);

    // A binary sender search key is read only up to its size: no terminator is needed.
    TnefWriter unterminated;
    unterminated.message_class = "IPM.Appointment";
    unterminated.properties = {P::binary(0x0C1D, Bytes{'S', 'M', 'T', 'P', ':', 'a', '@', 'b'})};
    Parsed raw(unterminated);
    EXPECT_NE(text_of(raw.last_item()).find("ORGANIZER;CN=\"a@b\":MAILTO:a@b\n"), std::string::npos);
    EXPECT_EQ(raw.last_item().fileName(), "Untitled.ics");
}

// The fixture's attendee list ends with a semicolon, so splitting it yields a third, empty
// attendee whose line is expected too. The names in 0x0E04 do not appear in the output.
TEST(NestedItemText, Task) {
    Parsed task(tnef_fixture::task());
    EXPECT_EQ(task.last_item().fileName(), "File taxes.ics");
    EXPECT_EQ(text_of(task.last_item()),
              "BEGIN:VCALENDAR\n"
              "PRODID:-//TNEF's Enough//TNEF's Enough//EN\n"
              "VERSION:2.0\n"
              "METHOD:PUBLISH\n"
              "BEGIN:VTODO\n"
              "UID:task-42\n"
              "ORGANIZER:Me\n"
              "ATTENDEE;CN=ann@example.com;ROLE=REQ-PARTICIPANT:ann@example.com\n"
              "ATTENDEE;CN=bob@example.com;ROLE=REQ-PARTICIPANT:bob@example.com\n"
              "ATTENDEE;CN=;ROLE=REQ-PARTICIPANT:\n"
              "SUMMARY:File taxes\n"
              "DESCRIPTION:Before April\\, with receipts\n"
              "DTSTAMP:20240201T120000Z\n"
              "DUE:20240415T235959Z\n"
              "LAST-MODIFIED:20240229T060708Z\n"
              "CLASS:PUBLIC\n"
              "END:VTODO\n"
              "END:VCALENDAR\n");

    // With the class alone, only the fixed lines remain. CLASS goes too: a missing 0x8506 differs
    // from a false one, which gives CLASS:PUBLIC.
    TnefWriter bare;
    bare.message_class = "IPM.Task";
    Parsed empty(bare);
    EXPECT_EQ(empty.last_item().fileName(), "Untitled.ics");
    EXPECT_EQ(text_of(empty.last_item()),
              "BEGIN:VCALENDAR\nPRODID:-//TNEF's Enough//TNEF's Enough//EN\nVERSION:2.0\nMETHOD:PUBLISH\n"
              "BEGIN:VTODO\nEND:VTODO\nEND:VCALENDAR\n");
}

// Two notes are expected: 0x1000 is written plainly, the message body in quoted-printable with its
// CRLF as one =0A. Neither the empty 0x8093 nor the address in 0x8094 gives an EMAIL line.
TEST(NestedItemText, Contact) {
    Parsed contact(tnef_fixture::contact());
    EXPECT_EQ(contact.last_item().fileName(), "Ann Example.vcf");
    EXPECT_EQ(text_of(contact.last_item()),
              "BEGIN:VCARD\n"
              "VERSION:2.1\n"
              "FN:Ann Example\n"
              "N:Example;\u00c4nn;;;\n"
              "ORG:ACME;R&D\n"
              "TITLE:Engineer\n"
              "NOTE:Body note\n"
              "NOTE;QUOTED-PRINTABLE:Met at the fair=0Alikes tea.\n"
              "ADR;QUOTED-PRINTABLE;WORK:;;;Springfield;;;\n"
              "TEL;CELL:+1 555 0100\n"
              "TEL;WORK:+1 555 0199\n"
              "EMAIL:ann@example.com\n"
              "BDAY:1990-07-01\n"
              "END:VCARD\n");
}

TEST(NestedItemText, ContactNamesAndOrganisation) {
    struct Case {
        std::vector<TnefProperty> properties;
        std::string expected;
    };
    // An empty display name falls back to the company in 0x3A16, which fills FN and ORG and leaves
    // N with bare separators. A department and surname without display name or company write
    // nothing. An empty company still brings out empty FN and N lines, but no ORG.
    const Case cases[] = {
        {{}, "BEGIN:VCARD\nVERSION:2.1\nEND:VCARD\n"},
        {{P::string8(0x3001, ""), P::string8(0x3A16, "ACME")},
         "BEGIN:VCARD\nVERSION:2.1\nFN:ACME\nN:;;;;\nORG:ACME\nEND:VCARD\n"},
        {{P::string8(0x3A18, "Sales"), P::string8(0x3A11, "Solo")}, "BEGIN:VCARD\nVERSION:2.1\nEND:VCARD\n"},
        {{P::string8(0x3A16, ""), P::string8(0x8554, "16.0").as_named(), P::string8(0x80D8, "https://fb").as_named()},
         "BEGIN:VCARD\nVERSION:2.1\nFN:\nN:;;;;\nMAILER:Microsoft Outlook 16.0\nFBURL:https://fb\nEND:VCARD\n"},
    };
    for (const auto& c : cases) {
        TnefWriter w;
        w.message_class = "IPM.Contact";
        w.properties = c.properties;
        Parsed parsed(w);
        EXPECT_EQ(H::SaveVCard(parsed.tnef()), c.expected);
    }
}

}  // namespace
}  // namespace vantor::test
