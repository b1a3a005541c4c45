/*
 * Checks how LibytnefHelper turns TNEF bytes into a sender, subject, date, body and list of file
 * items. TnefWriter fixtures, some altered by the test first, are serialised and then parsed
 * within the reader's constructor, after which the tests look at its public fields. parseResult is
 * 0 for a readable file and negative for a damaged one. The tests fix which body form and sender
 * win, the order of items from attachments and nested messages, the nesting limit, and that
 * message content stays off standard output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "Content/Raw/LibytnefHelper.h"
#include "Content/Raw/LibytnefNestedItems.h"
#include "LogCapture.h"
#include "RawFixtures.h"
#include "TempHome.h"

namespace vantor::test {
namespace {

// The span points into a local that dies on return, so the helper must have taken what it needs by
// the end of its constructor.
std::unique_ptr<LibytnefHelper> read(const TnefWriter& writer) {
    auto bytes = writer.bytes();
    return std::make_unique<LibytnefHelper>(std::span<const std::uint8_t>(bytes));
}

// Keeps the order of fileItems, since the tests compare positions as well as names.
std::vector<std::string> names(const LibytnefHelper& reader) {
    std::vector<std::string> out;
    for (const auto& item : reader.fileItems) out.push_back(item->fileName());
    return out;
}

TEST(TnefReader, PlainMessageFromAFile) {
    TempDir dir;
    auto path = dir.path() / "winmail.dat";
    write_file(path.string(), tnef_fixture::plain_message().bytes());
    LibytnefHelper reader(path);

    EXPECT_EQ(reader.parseResult, 0);
    EXPECT_EQ(reader.from, "sender@example.com");
    EXPECT_EQ(reader.subject, "Quarterly report");
    ASSERT_TRUE(reader.date);
    // The expected 14:30 is local wall-clock time, so the reader must take the file's date as
    // local; reading it as UTC would shift the hour wherever the offset is not zero. tm_year
    // counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
    std::time_t t = std::chrono::system_clock::to_time_t(*reader.date);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year + 1900, 2024);
    EXPECT_EQ(local.tm_mon + 1, 3);
    EXPECT_EQ(local.tm_mday, 5);
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_min, 30);
    EXPECT_EQ(reader.body, "Hello\nTeam caf\u00e9") << "the compressed RTF body as plain text";
    EXPECT_FALSE(reader.bodyIsHTML);
    EXPECT_FALSE(reader.bodyHTML);
    ASSERT_EQ(reader.fileItems.size(), 1u);
    auto& item = *reader.fileItems[0];
    EXPECT_EQ(item.fileName(), "report.txt");
    EXPECT_EQ(item.fileSize(), 3);
    EXPECT_EQ(item.fileSizeAsString(), "3 bytes");
    EXPECT_EQ(item.fileData(), (Bytes{'a', 'b', 'c'}));
}

TEST(TnefReader, BodiesAndSenderFallbacks) {
    // HTML is taken only without an RTF property; the sender falls back to PR_SENDER_EMAIL_ADDRESS.
    auto names_file = read(tnef_fixture::named_attachments());
    EXPECT_EQ(names_file->from, "fallback@example.com");
    EXPECT_TRUE(names_file->bodyIsHTML);
    EXPECT_EQ(names_file->bodyHTML, "<b>\u00e9</b>") << "read as ISO Latin-1";
    EXPECT_FALSE(names_file->body);

    auto both = tnef_fixture::plain_message();
    // Adds HTML (0x1013) to a message that already has RTF: the RTF text is used and bodyHTML
    // stays unset.
    both.properties.push_back(TnefProperty::binary(0x1013, Bytes{'<', 'p', '>'}));
    auto reader = read(both);
    EXPECT_TRUE(reader->body);
    EXPECT_FALSE(reader->bodyIsHTML);
    EXPECT_FALSE(reader->bodyHTML);

    // An RTF property that is not compressed RTF gives neither body; the uncompressed form is read.
    auto not_rtf = tnef_fixture::plain_message();
    // Assigning replaces the whole property list, where push_back above extended it. The mere
    // presence of the RTF property (0x1009) shuts out the HTML, even though these twenty bytes
    // cannot be decoded.
    not_rtf.properties = {TnefProperty::binary(0x1009, Bytes(20, 'x')), TnefProperty::binary(0x1013, Bytes{'h'})};
    reader = read(not_rtf);
    EXPECT_FALSE(reader->body);
    EXPECT_FALSE(reader->bodyHTML);
    // A sender attribute in its triple form gives its address.
    auto triple = tnef_fixture::plain_message();
    // The explicit lengths keep the closing zero bytes, which construction from a plain C string
    // would drop: 3 + 1 = 4 for the name and 5 + 15 + 1 = 21 for the address.
    std::string name("Ann\0", 4), address("SMTP:ann@example.com\0", 21);
    // Four fixed bytes are followed by the two lengths, 4 and 21, each as a 16-bit little-endian
    // value with a zero high byte. The lengths include the closing zeros, and the reader gives the
    // address back without "SMTP:".
    std::string attribute = std::string("\x04\x00\x00\x00", 4) + char(name.size()) + '\0' + char(address.size()) + '\0';
    triple.from = attribute + name + address;
    EXPECT_EQ(read(triple)->from, "ann@example.com");

    auto plain_rtf = tnef_fixture::plain_message();
    plain_rtf.properties = {TnefProperty::binary(0x1009, uncompressed_rtf("{\\rtf1 plain}"))};
    EXPECT_EQ(read(plain_rtf)->body, "plain");
}

TEST(TnefReader, AttachmentNames) {
    auto reader = read(tnef_fixture::named_attachments());
    EXPECT_EQ(names(*reader), (std::vector<std::string>{tnef_fixture::long_name(), "R\u00e9sum\u00e9 \u65e5\u672c.docx",
                                                        "../../etc/passwd", "Untitled Attachment"}))
        << "names are kept as the file gives them; they become safe file names when written";
}

TEST(TnefReader, ItemsOfNestedMessages) {
    LogCapture log;
    auto reader = read(tnef_fixture::note_with_nested_items());
    ASSERT_EQ(reader->parseResult, 0);
    // Items follow the order of the attachments, so the embedded contact and task stand on either
    // side of the plain file.
    EXPECT_EQ(names(*reader), (std::vector<std::string>{"Ann Example.vcf", "notes.txt", "File taxes.ics"}));
    EXPECT_NE(dynamic_cast<LibytnefNestedContactItem*>(reader->fileItems[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<LibytnefNestedTaskItem*>(reader->fileItems[2].get()), nullptr);
    EXPECT_EQ(log.count_starting_with("messageClass = IPM.Contact"), 1);
    EXPECT_EQ(log.count_starting_with("messageClass = IPM.Task"), 1);

    // The message itself comes after its attachments.
    auto meeting = tnef_fixture::meeting_request();
    meeting.attachments.push_back({"a.txt", Bytes{'a'}, {}, 1});
    reader = read(meeting);
    EXPECT_EQ(names(*reader), (std::vector<std::string>{"a.txt", "Planning.ics"}));
    EXPECT_NE(dynamic_cast<LibytnefNestedAppointmentItem*>(reader->fileItems[1].get()), nullptr);
    // A cancellation is not one of the appointment classes: no item.
    EXPECT_TRUE(read(tnef_fixture::meeting_cancellation())->fileItems.empty());
}

// Messages below the limit are left out without failing the parse. The deep chain proves this only
// while max_nesting_depth is under 12; raising the limit means lengthening the chain too.
TEST(TnefReader, NestingIsBounded) {
    auto shallow = read(tnef_fixture::nested_chain(3));
    EXPECT_EQ(shallow->nested_message_count(), 3u);
    auto deep = read(tnef_fixture::nested_chain(12));
    EXPECT_EQ(deep->parseResult, 0);
    EXPECT_EQ(deep->nested_message_count(), static_cast<std::size_t>(LibytnefHelper::max_nesting_depth));
}

TEST(TnefReader, DamagedFilesFailWithoutPrintingTheMessage) {
    auto good = tnef_fixture::plain_message().bytes();
    Bytes bad_signature = good;
    bad_signature[0] ^= 0xFF;
    Bytes bad_checksum = good;
    bad_checksum[good.size() - 5] ^= 0x01;
    // Three bytes fewer cut into the last attribute, after all earlier ones could be read.
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() - 3));
    // A MAPI block whose last value is cut short.
    auto short_value = tnef_fixture::plain_message();
    // Type 0x0003 is a 32-bit integer in MAPI, so two bytes are half a value. It is pushed last so
    // that no later property follows it.
    short_value.properties.push_back(TnefProperty{0x0003, 0x1234, false, Bytes(2, 0)});
    Bytes short_bytes = short_value.bytes();
    // An attribute claiming nearly 4 GB: refused before the library allocates it.
    Bytes huge(good.begin(), good.begin() + 6);
    // After the six bytes of signature and key come the level byte 0x01, a four-byte attribute id
    // and the little-endian length F0 FF FF FF, which is 4,294,967,280. Only four bytes of data
    // follow.
    huge.insert(huge.end(), {0x01, 0x06, 0x90, 0x08, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});

    testing::internal::CaptureStdout();
    for (const Bytes* bytes : {&bad_signature, &bad_checksum, &truncated, &short_bytes, &huge}) {
        LibytnefHelper reader{std::span<const std::uint8_t>(*bytes)};
        EXPECT_LT(reader.parseResult, 0);
        // Damage near the end must also leave nothing behind from the attributes read before it.
        EXPECT_FALSE(reader.subject);
        EXPECT_TRUE(reader.fileItems.empty());
    }
    // Empty input and a file that does not exist are reported through parseResult, like damaged
    // data, and not by an exception.
    LibytnefHelper empty{std::span<const std::uint8_t>()};
    EXPECT_LT(empty.parseResult, 0);
    LibytnefHelper missing{std::filesystem::path("/nonexistent/winmail.dat")};
    EXPECT_LT(missing.parseResult, 0);
    std::string damaged_output = testing::internal::GetCapturedStdout();
    // "Quarterly" starts the fixture's subject. Other output is tolerated for damaged files,
    // whereas the readable fixtures below must print nothing at all.
    EXPECT_EQ(damaged_output.find("Quarterly"), std::string::npos) << damaged_output;

    testing::internal::CaptureStdout();
    for (const auto& [name, bytes] : all_fixtures()) {
        // Building the reader and dropping it is enough, as parsing happens in the constructor.
        if (name.ends_with(".tnef")) LibytnefHelper reader{std::span<const std::uint8_t>(bytes)};
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing of a message reaches standard output";
}

}  // namespace
}  // namespace vantor::test
