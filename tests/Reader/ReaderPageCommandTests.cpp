/*
 * Table-driven checks of the small functions behind the reader: picking the command out of a page
 * message, stepping through a thread's messages, rewriting mail links and telling programs from
 * documents. The tests share no state and need no window or store; the program check alone writes
 * files, into its own temporary directory. Failures in the tables print the row's input, so a new
 * case needs just one more row.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Reader/View/OutsideOpening.h"
#include "Reader/View/ReaderPageCommand.h"
#include "Reader/View/ThreadNavigation.h"
#include "TempHome.h"

using namespace vantor;
using nlohmann::json;

// The json object keeps its keys sorted, so cvt_reply comes before cvt_star in the first body, yet
// cvt_star must win: precedence belongs to reader_page_command, not to the order in the body. A
// value of the wrong kind, such as the 7 or the null, passes the turn to the next key.
TEST(ReaderPageCommand, FirstPresentKeyOfTheRightKindActs) {
    struct Case {
        json body;
        std::optional<std::string> key;
        std::string value;
    };
    const std::vector<Case> cases = {
        {{{"cvt_star", "A_1"}, {"cvt_reply", "x"}}, "cvt_star", "A_1"},
        {{{"cvt_star", 7}, {"cvt_reply", "x"}}, "cvt_reply", "x"},
        {{{"cvt_tweet", true}, {"mac_doc_ready", "ready"}}, "cvt_tweet", ""},
        {{{"cvt_expand_thread", 1}}, "cvt_expand_thread", ""},
        {{{"cvt_expand_thread", nullptr}, {"cvt_label_select", "F"}}, "cvt_label_select", "F"},
        {{{"mac_doc_ready", "ready"}}, "mac_doc_ready", ""},
        {{{"cvt_select_message", json::array()}}, std::nullopt, ""},
        {{{"unknown", "x"}}, std::nullopt, ""},
        {json::array({"cvt_star"}), std::nullopt, ""},
        {json("cvt_star"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto command = reader_page_command(c.body);
        // Fatal on purpose: past this check both optionals agree, so the dereferences of the key
        // below are valid.
        ASSERT_EQ(command.has_value(), c.key.has_value()) << c.body.dump();
        if (!command) continue;
        EXPECT_EQ(command->key, *c.key) << c.body.dump();
        EXPECT_EQ(command->value, c.value) << c.body.dump();
    }
    EXPECT_EQ(page_form("AB-CD-1"), "AB_CD_1");
    EXPECT_EQ(record_form("AB_CD_1"), "AB-CD-1");
}

// Arguments are the message count, whether the thread is expanded, the zero-based current index
// and the step.
TEST(ThreadNavigation, CollapsedThreadsWalkTheirVisibleMessagesAndWrap) {
    // Three messages: all visible, previous and next walk all three.
    EXPECT_EQ(thread_message_at_offset(3, false, 0, 1), 1u);
    EXPECT_EQ(thread_message_at_offset(3, false, 2, 1), 0u);
    // Four, collapsed: the second is hidden and skipped.
    EXPECT_EQ(visible_thread_messages(4, false), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(thread_message_at_offset(4, false, 0, 1), 2u);
    EXPECT_EQ(thread_message_at_offset(4, false, 2, -1), 0u);
    // Index 1 is hidden while collapsed, so it has no place in {0, 2, 3} to step from; expanded,
    // the same step gives 2.
    EXPECT_EQ(thread_message_at_offset(4, false, 1, 1), std::nullopt);
    EXPECT_EQ(thread_message_at_offset(4, true, 1, 1), 2u);
    // Six, collapsed: next on the last is the first, previous on the first the last.
    EXPECT_EQ(thread_message_at_offset(6, false, 5, 1), 0u);
    EXPECT_EQ(thread_message_at_offset(6, false, 0, -1), 5u);
    EXPECT_EQ(thread_message_at_offset(1, false, 0, 1), std::nullopt);
}

// Pairs are zero-based and half-open. Of 14 messages the first and last two show, leaving 1 to 11
// hidden: ten in {1, 11}, one in {11, 12}.
TEST(ThreadNavigation, HiddenMiddleArrivesInChunksOfTen) {
    using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(hidden_message_chunks(3), Chunks{});
    EXPECT_EQ(hidden_message_chunks(4), (Chunks{{1, 2}}));
    EXPECT_EQ(hidden_message_chunks(14), (Chunks{{1, 11}, {11, 12}}));
    // Exactly ten hidden messages must not produce an empty second chunk.
    EXPECT_EQ(hidden_message_chunks(13), (Chunks{{1, 11}}));
}

// A mail link reaches the desktop's mail handler with its addresses, subject and body only, whatever the
// field's case or encoding, and no value can bring another field along.
TEST(OutsideOpening, MailLinksKeepAddressesSubjectAndBodyOnly) {
    struct Case {
        std::string link;
        // Empty means the link is not a mail link at all, unlike a bare "mailto:", which is what
        // remains when no field is kept.
        std::optional<std::string> handed;
    };
    // Field names are compared after percent-decoding, so %61ttach is dropped as attach. Values
    // are encoded again on the way out: a raw ; becomes %3B, and a %3F among the addresses stays
    // encoded and cannot start a query.
    const Case cases[] = {
        {"mailto:ann@example.com", "mailto:ann@example.com"},
        {"mailto:ann@example.com?subject=Hi%20there&body=x&attach=/etc/passwd",
         "mailto:ann@example.com?subject=Hi%20there&body=x"},
        {"MAILTO:a@x.org,b@x.org?CC=c@x.org&Bcc=d@x.org&To=e@x.org&X-Mailer=evil&in-reply-to=%3Cid%3E",
         "mailto:a@x.org,b@x.org?cc=c@x.org&bcc=d@x.org&to=e@x.org"},
        {"mailto:a@x.org?%61ttach=/home/u/.ssh/id_rsa&Attachment=x&ATTACH=~/.gnupg&attach", "mailto:a@x.org"},
        {"mailto:a@x.org?subject=a%26attach%3D%2Fetc%2Fpasswd", "mailto:a@x.org?subject=a%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:a@x.org?body=line;attach=/etc/passwd", "mailto:a@x.org?body=line%3Battach%3D%2Fetc%2Fpasswd"},
        {"mailto:a%40x.org%3Fattach%3D%2Fetc%2Fpasswd", "mailto:a@x.org%3Fattach%3D%2Fetc%2Fpasswd"},
        {"mailto:?attach=/etc/passwd", "mailto:"},
        {"mailto:a@x.org?subject=hi#attach=/x", "mailto:a@x.org?subject=hi"},
        {"https://example.org/?mailto:a", std::nullopt},
        {"mail", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(outside_mailto(c.link), c.handed) << c.link;
}

// Programs, scripts and launchers, by name or by content, are the files that ask before they open.
TEST(OutsideOpening, ProgramsAndScriptsAreToldApartFromDocuments) {
    test::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        bool program;
    };
    // The extensionless rows can be recognised by content alone, while tool.py and payload.jar
    // depend on their names. The ELF bytes need an explicit length because they contain NULs.
    const Case cases[] = {
        {"notes.txt", "the notes\n", false},
        {"report.pdf", "%PDF-1.4\n", false},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8), false},
        {"page.html", "<html><body>hi</body></html>", false},
        {"run.sh", "#!/bin/sh\necho hi\n", true},
        {"setup.exe", "MZ\x90", true},
        {"invoice.pdf.EXE", "MZ\x90", true},
        {"con\xe2\x80\xaetxt.exe", "MZ\x90", true},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", true},
        {"tool.py", "print(1)\n", true},
        {"payload.jar", "PK\x03\x04", true},
        {"program", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0", 20), true},
        {"launcher", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", true},
        {"script", "#!/bin/sh\nrm -rf ~\n", true},
    };
    for (const auto& c : cases) {
        auto file = dir.path() / c.name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the check reads them.
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(opens_as_program(file), c.program) << c.name;
    }
}
