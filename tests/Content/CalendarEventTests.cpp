/*
 * Reads invitations at three levels: from text in memory, from a file on disk, and from an
 * attachment record of a stored message. The text tests fix which fields an event carries and
 * which error each unusable input gives. The file test adds the refusals that depend on the file
 * itself, and the attachment test the conditions a record must meet before its file is read. Most
 * of them share one invitation fixture, recognised by its UID.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Content/Attachments/CVTAttachmentUtility.h"
#include "ContentTestEnvironment.h"
#include "LogCapture.h"
#include "Platform/System/Paths.h"
#include "Store/Model/CVTLocalAttachment.h"

using namespace vantor;
using namespace vantor::test;

namespace {

// A fixture that can't be opened comes back as empty text, which the reader refuses as not a
// calendar, so a wrong fixture folder shows up as that error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VANTOR_CONTENT_FIXTURES) / name, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// An absent time becomes -1, which can't equal any of the positive times expected below, so a
// missing start or end fails the comparison instead of being dereferenced.
std::int64_t unix_seconds(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count() : -1;
}

TEST(CalendarEvent, TheFirstEventOfAnInvitation) {
    auto event = read_calendar_event(fixture("invitation.ics"));
    ASSERT_TRUE(event) << describe(event.error());
    EXPECT_EQ(event->uid, "4k2q9v0example@vantor.test");
    EXPECT_EQ(event->summary, "Planning");
    EXPECT_EQ(event->location, "Room 4");
    EXPECT_EQ(event->organizer, "ann@example.com");
    EXPECT_EQ(event->method, "REQUEST");
    EXPECT_EQ(event->sequence, 2);
    EXPECT_FALSE(event->all_day);
    // 10:00 in Berlin in November (CET, UTC+1) is 09:00 UTC, through the calendar's own VTIMEZONE.
    EXPECT_EQ(unix_seconds(event->start), 1700470800);
    // 5,400 seconds after the start: the meeting lasts 90 minutes, until 10:30 UTC.
    EXPECT_EQ(unix_seconds(event->end), 1700476200);

    // A DATE value has no time and no zone. The expected start is midnight UTC of 24 December
    // 2023, whatever the zone of the machine running the test.
    auto all_day = read_calendar_event(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:day@x\r\nDTSTART;VALUE=DATE:20231224\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(all_day);
    EXPECT_TRUE(all_day->all_day);
    EXPECT_EQ(unix_seconds(all_day->start), 1703376000);
    // The text has no METHOD line, which reads as an empty string and not as an error.
    EXPECT_EQ(all_day->method, "");
    // Without DTEND a day event lasts the day.
    EXPECT_EQ(unix_seconds(all_day->end), 1703376000 + 86400);
}

// The error depends on how far the text gets: no VCALENDAR around it, a calendar without a VEVENT,
// or an event without a usable UID. A bare VEVENT therefore counts as not a calendar, and an empty
// UID counts the same as a missing one.
TEST(CalendarEvent, WhatIsNotAnAnswerableInvitationIsAClearError) {
    const struct {
        const char* text;
        calendar_read_error error;
    } cases[] = {
        {"", calendar_read_error::not_a_calendar},
        {"garbage \x01\xff not a calendar", calendar_read_error::not_a_calendar},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n", calendar_read_error::not_a_calendar},
        {"BEGIN:VEVENT\r\nUID:bare@x\r\nEND:VEVENT\r\n", calendar_read_error::not_a_calendar},
        {"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n", calendar_read_error::no_event},
        {"BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t@x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", calendar_read_error::no_event},
        // A UID-less event could never be found again to answer it.
        {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         calendar_read_error::event_without_uid},
        {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         calendar_read_error::event_without_uid},
    };
    for (auto& c : cases) {
        auto event = read_calendar_event(c.text);
        ASSERT_FALSE(event) << c.text;
        EXPECT_EQ(event.error(), c.error) << c.text << " gave " << describe(event.error());
    }
    // A calendar cut off in the middle still yields what was complete.
    auto cut = read_calendar_event("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut@x\r\nSUMMARY:Cut");
    // The UID line was complete before the cut, so an event that is returned must carry it; an
    // error is accepted too.
    if (cut) {
        EXPECT_EQ(cut->uid, "cut@x");
    }
}

TEST(CalendarEvent, FilesTooLargeOrMissingAreRefusedBeforeParsing) {
    TempDir dir;
    EXPECT_EQ(read_calendar_event_file(dir.path() / "missing.ics").error(), calendar_read_error::unreadable_file);
    auto big = dir.path() / "big.ics";
    std::ofstream(big) << "BEGIN:VCALENDAR\r\n";
    // The file begins like a calendar and is then stretched to one byte over the limit, so the
    // size alone has to cause the refusal. The temporary stream above has already closed, so its
    // text is on disk before the resize.
    std::filesystem::resize_file(big, max_calendar_file_bytes + 1);
    EXPECT_EQ(read_calendar_event_file(big).error(), calendar_read_error::too_large);
    auto good = dir.path() / "invite.ics";
    std::ofstream(good, std::ios::binary) << fixture("invitation.ics");
    // Falling back to an empty event turns a failed read into a plain UID mismatch.
    EXPECT_EQ(read_calendar_event_file(good).value_or(CalendarEvent{}).uid, "4k2q9v0example@vantor.test");
}

class CalendarAttachment : public ::testing::Test, public ContentTestEnvironment {
protected:
    // A downloaded attachment of a stored message holding the bytes, its flags set from them.
    std::shared_ptr<CVTAttachment> attachment(os::Transaction& t, const std::string& name, const std::string& bytes) {
        // The attachment's name is part of the source's name, so several attachments made in one
        // test don't overwrite each other's source.
        auto source = home.path() / ("source-" + name);
        std::ofstream(source, std::ios::binary) << bytes;
        auto m = t.fetch_existing<CVTMessage>(message_);
        auto a = CVTAttachmentUtility::create_local_attachment(m, false, "", std::int64_t(bytes.size()), name, source, t);
        CVTAttachmentUtility::detect_kind_flags(*a, bytes);
        return a;
    }
    // Initialised after the base classes, so the content environment's store is ready when the
    // message is put into it.
    os::ObjectID message_ = stored(fetched(rfc822("Subject: an invitation\r\n", "see the file")));
};

TEST_F(CalendarAttachment, ReadsTheDownloadedFileInPlace) {
    // Capturing has to start before the transaction, since the line counted at the end is logged
    // inside it.
    LogCapture log;
    write([&](os::Transaction& t) {
        auto invite = attachment(t, "invite.ics", fixture("invitation.ics"));
        ASSERT_EQ(std::tuple(invite->downloaded(), invite->is_calendar()), std::tuple(1, 1));
        auto event = CVTAttachmentUtility::calendar_event(*invite);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->uid, "4k2q9v0example@vantor.test");
        // A .vcs invitation is read the same way.
        EXPECT_TRUE(CVTAttachmentUtility::calendar_event(*attachment(t, "invite.vcs", fixture("invitation.ics"))));

        // Not downloaded, or not a calendar: nothing, without reading.
        invite->set_downloaded(0);
        // The file is still in place and only the flag has changed, so the record's flag decides,
        // not the presence of the file.
        EXPECT_FALSE(CVTAttachmentUtility::calendar_event(*invite));
        // The same bytes as the invitation, but under a .txt name: calendar content alone does not
        // set the flag.
        auto text = attachment(t, "notes.txt", fixture("invitation.ics"));
        EXPECT_EQ(text->is_calendar(), 0);
        EXPECT_FALSE(CVTAttachmentUtility::calendar_event(*text));

        // Garbage behind a calendar name: nothing, and the log says why.
        auto garbage = attachment(t, "broken.ics", "\x89PNG not a calendar at all");
        EXPECT_FALSE(CVTAttachmentUtility::calendar_event(*garbage));
    });
    // Exactly one: the garbage file is reported, while the attachment not downloaded and the text
    // file are turned away without this message.
    EXPECT_EQ(log.count_starting_with("calendar_event not an iCalendar file"), 1);
    // No copy was left anywhere: the private temporary folder holds nothing.
    auto temporary = paths::user_temporary();
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << temporary;
}

}  // namespace
