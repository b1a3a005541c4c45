// Selections rendered to pages from a real store: thread shapes with their hidden middle, the pages of no
// selection, several threads and an empty folder, and the label chips.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "ReaderRenderEnvironment.h"
#include "Reader/Render/ThreadExpansion.h"
#include "Store/Model/CVTFolder.h"

using namespace vantor;
using namespace vantor::test;

// The environment is a plain struct, so the googletest base is joined to it here. Each test gets a
// new object, which starts the numbering behind the root Message-IDs again.
struct ReaderPages : ReaderRenderEnvironment, ::testing::Test {};

namespace {
// Messages without HTML, so stored_thread sends each as a text/plain part. Bodies count from 1,
// oldest first: index 0 reads "body of message 1 end". shown_numbers relies on exactly this
// wording.
std::vector<ThreadMessage> numbered(std::size_t n) {
    std::vector<ThreadMessage> messages(n);
    for (std::size_t i = 0; i < n; ++i) {
        messages[i].text = "body of message " + std::to_string(i + 1) + " end";
        messages[i].subject_suffix = "";
    }
    return messages;
}

// The message numbers the page shows, in page order, and how many of them are open.
std::vector<int> shown_numbers(const std::string& page) {
    std::vector<int> numbers;
    // The opening tag is part of the marker, so the same words repeated elsewhere in the page, as
    // in a preview, are not counted as a shown body.
    const std::string marker = "<div class=\"vr-plain\">body of message ";
    // std::stoi stops at the first character that is no digit, so "12 end</div>..." gives 12. The
    // order of the result is the order in the page, which lets the tests compare it with a plain
    // list.
    for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1))
        numbers.push_back(std::stoi(page.substr(at + marker.size())));
    return numbers;
}
}  // namespace

// Up to three messages are all shown; from four on, the first and the newest two are shown and the
// expander stands for the rest. With 14 messages 1, 13 and 14 show, which leaves 14 - 3 = 11
// hidden.
TEST_F(ReaderPages, ThreadShapesShowFirstAndNewestTwo) {
    struct Case {
        std::size_t messages;
        std::vector<int> shown;
        const char* expander;  // data-show of the expander
        // Empty rather than "0" when nothing is hidden; the check below then looks for a span with
        // no text at all.
        const char* hidden;    // the expander's count
    } cases[] = {
        {1, {1}, "0", ""}, {2, {1, 2}, "0", ""}, {3, {1, 2, 3}, "0", ""}, {4, {1, 3, 4}, "1", "1"},
        {14, {1, 13, 14}, "1", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        auto thread = stored_thread("Shape " + std::to_string(c.messages), numbered(c.messages));
        auto result = rendered({thread});
        ASSERT_TRUE(result.url());
        EXPECT_EQ(std::filesystem::path(*result.url()).filename(), "body.html");
        // A thread's page lies one folder below the render folder, unlike the shared pages, which
        // lie directly in it.
        EXPECT_EQ(std::filesystem::path(*result.url()).parent_path().parent_path(), render_folder());
        auto page = page_text(*result.url());
        EXPECT_EQ(shown_numbers(page), c.shown);
        EXPECT_EQ(occurrences(page, "data-visible=\"true\""), 1u);  // only the newest is open
        EXPECT_EQ(occurrences(page, "data-selected=\"true\""), 1u);
        EXPECT_NE(page.find("data-show=\"" + std::string(c.expander) + "\""), std::string::npos);
        EXPECT_NE(page.find("vr-expand-button\">" + std::string(c.hidden) + "</span>"), std::string::npos);
        // The whole thread is counted here, hidden messages included: 14 in the last case, where
        // three bodies show and the expander says 11.
        EXPECT_NE(page.find("data-count=\"" + std::to_string(c.messages) + "\""), std::string::npos);
        EXPECT_NE(page.find("<h1 class=\"vr-subject\">Shape " + std::to_string(c.messages) + "</h1>"), std::string::npos);
        EXPECT_EQ(left_placeholders(page), std::vector<std::string>{});
        EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
        // The style sheet has to lie in the page's own folder, as the page is rendered with its
        // files beside it.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*result.url()).parent_path() / "reader.css"));
    }
}

// The hidden messages come oldest first, ten to a chunk, and the last chunk takes what is left. Of
// 14 messages, 2 to 12 are hidden: 2 to 11 fill the first chunk and 12 is alone in the second.
// With three messages nothing is hidden and there is no chunk, not one empty chunk.
TEST_F(ReaderPages, HiddenMiddleExpandsInChunksOfTen) {
    struct Case {
        std::size_t messages;
        std::vector<std::vector<int>> chunks;
    } cases[] = {
        {3, {}}, {4, {{2}}}, {14, {{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        auto thread = stored_thread("Expand " + std::to_string(c.messages), numbered(c.messages));
        // Rendering comes first because the folder of the rendered page is what expand_chunks is
        // given below.
        auto folder = std::filesystem::path(*rendered({thread}).url()).parent_path();
        // The chunks are built inside the transaction, since the messages are records fetched
        // through it; only finished strings leave it.
        auto chunks = write([&](os::Transaction& t) {
            auto messages = CVTThreadUtility::messages_for_folder(*t.fetch_existing<CVTThread>(thread),
                                                                  t.fetch_existing<CVTFolder>(folders.at("INBOX")));
            return expand_chunks(messages, folder, 0);
        });
        // An assertion rather than an expectation: the loop below indexes the expected chunks by
        // the same i and would run past their end if the counts differed.
        ASSERT_EQ(chunks.size(), c.chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(shown_numbers(chunks[i]), c.chunks[i]);
            EXPECT_EQ(occurrences(chunks[i], "data-visible=\"false\""), c.chunks[i].size());  // collapsed
            EXPECT_EQ(left_placeholders(chunks[i]), std::vector<std::string>{});
        }
    }
}

// Selections that show no single thread use pages with fixed names. The count on the page of
// several threads is of threads, not messages: the second case shows 2 although its threads hold
// three messages together.
TEST_F(ReaderPages, SharedPagesForNoOneAndSeveralThreadsAndEmptyFolders) {
    auto a = stored_thread("First", numbered(1));
    auto b = stored_thread("Second", numbered(2));
    struct Case {
        std::vector<os::ObjectID> threads;
        bool empty_folder;
        const char* file;
        const char* shows;
    } cases[] = {
        {{}, false, "void.html", "No Message Selected"},
        {{a, b}, false, "multiple.html", "<span class=\"vr-count\">2</span> conversations selected"},
        {{a}, true, "vantor.html", "inbox_vantor_screen.jpg\" alt=\"\"><div>No Messages</div>"},  // the empty folder wins over the selection
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = rendered(c.threads, "INBOX", 0, c.empty_folder);
        ASSERT_TRUE(result.url());
        // The whole path is compared, so a shared page written into a thread's folder would fail
        // here.
        EXPECT_EQ(std::filesystem::path(*result.url()), render_folder() / c.file);
        auto page = page_text(*result.url());
        EXPECT_NE(page.find(c.shows), std::string::npos) << page;
        EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
        EXPECT_EQ(left_placeholders(page), std::vector<std::string>{});
        EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
    }

    // A thread that is gone shows the page of no selection.
    write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTThread>(a)); });
    // The identifier is still passed although its record has been removed. The result must have a
    // page and not an error, so the reader has something to show when a thread disappears while
    // selected.
    auto gone = rendered({a});
    ASSERT_TRUE(gone.url());
    EXPECT_EQ(std::filesystem::path(*gone.url()).filename(), "void.html");
}

// The policy is checked with remote images blocked (0) and loaded (1). All the listed parts must
// be there both times; the one difference asked for is whether https: appears.
TEST_F(ReaderPages, EveryPageCarriesItsPolicy) {
    auto thread = stored_thread("Policy", numbered(1));
    for (int remote : {0, 1}) {
        // The local variable hides the method of the same name, hence the explicit this.
        auto page = this->page(rendered({thread}, "INBOX", remote));
        auto at = page.find("http-equiv=\"Content-Security-Policy\" content=\"");
        ASSERT_NE(at, std::string::npos);
        // Only the text up to the end of the meta tag is kept, so an https: elsewhere in the page
        // cannot decide the check below.
        auto policy = page.substr(at, page.find('>', at) - at);
        for (auto part : {"default-src 'none'", "script-src 'self' vantorpage:;", "object-src 'none'", "frame-src 'none'",
                          "form-action 'none'", "base-uri 'none'", "connect-src 'none'"})
            EXPECT_NE(policy.find(part), std::string::npos) << part;
        EXPECT_EQ(policy.find("https:") != std::string::npos, remote == 1) << policy;
        EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    }
}

// The page's script and style sheet beside it are checked at every render, and a copy checked earlier is only
// trusted as long as the file is the one that was read: a changed, replaced or linked file is written again.
TEST_F(ReaderPages, ThePagesOwnFilesAreWrittenAgainWhenChanged) {
    namespace fs = std::filesystem;
    // Opening with in as well as out keeps the stream from truncating the file. The size, read
    // after the opening, is therefore still the old one, and the same file keeps its length while
    // its bytes change.
    auto overwrite = [](const fs::path& file) {
        std::ofstream(file, std::ios::binary | std::ios::in) << std::string(fs::file_size(file), 'x');
    };
    // Every tampering keeps the file's length, so a comparison of sizes alone would notice none of
    // them.
    struct Case {
        const char* how;
        const char* file;
        std::function<void(const fs::path&)> tamper;
    } cases[] = {
        {"rewritten in place", "reader.js", overwrite},
        {"rewritten in place, its modification time put back", "reader.js",
         [&](const fs::path& file) {
             // With the modification time restored, neither it nor the size shows the change; a
             // check that trusted these two would keep the altered script.
             auto modified = fs::last_write_time(file);
             overwrite(file);
             fs::last_write_time(file, modified);
         }},
        {"replaced", "reader.js",
         [](const fs::path& file) {
             // The size is read before the removal, as there is nothing to measure afterwards. The
             // new file has the old name and length but is not the file that was checked.
             auto size = fs::file_size(file);
             fs::remove(file);
             std::ofstream(file, std::ios::binary) << std::string(size, 'x');
         }},
        {"linked", "reader.js",
         [](const fs::path& file) {
             // The link's target is an exact copy, so reading through the link gives the right
             // bytes. Only a look at the file itself shows that it has been replaced by a link.
             auto elsewhere = file.parent_path().parent_path() / "elsewhere.js";
             fs::copy_file(file, elsewhere, fs::copy_options::overwrite_existing);
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
         }},
        {"style sheet rewritten in place", "reader.css", overwrite},
    };
    // One thread for each case, added in the order of the cases: pages[i] belongs to cases[i] in
    // the loops below.
    std::vector<std::pair<os::ObjectID, fs::path>> pages;
    for (const auto& c : cases) {
        auto thread = stored_thread(std::string("Own files ") + c.how, numbered(1));
        pages.emplace_back(thread, fs::path(*rendered({thread}).url()).parent_path());
    }
    // Only files whose last change is two seconds old are remembered as checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The copies written by the first rendering were too new to be remembered. This second
    // rendering, after the pause, is the one that remembers them; without it the third would not
    // test a remembered copy.
    for (const auto& [thread, folder] : pages) rendered({thread});  // checked and remembered
    for (std::size_t i = 0; i < pages.size(); ++i) cases[i].tamper(pages[i].second / cases[i].file);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(cases[i].how);
        rendered({pages[i].first});
        auto file = pages[i].second / cases[i].file;
        EXPECT_FALSE(fs::is_symlink(file));
        // page_text follows links, so this comparison would pass for the linked case even if
        // nothing were written again; the check above covers that.
        EXPECT_EQ(page_text(file), CVTHtmlManager::shared().resource_text(cases[i].file));
    }
}

TEST_F(ReaderPages, LabelChipsAreCheckedAndEscaped) {
    auto label = folders.at("Label_1");
    write([&](os::Transaction& t) {
        auto folder = t.fetch_existing<CVTFolder>(label);
        // A label's name is free text, so it is given markup, an ampersand and quotes to show what
        // reaches the page.
        folder->set_path("<b>Work</b> & \"play\"");
        folder->set_folder_bg_color("#12ab9f");
        folder->set_folder_color("#ffffff");
    });
    auto thread = stored_thread("Chips", numbered(1), {"INBOX", "STARRED", "Label_1"});
    auto page = this->page(rendered({thread}));
    // The inbox is where it is shown and starred never shows: the user label is the one chip.
    EXPECT_EQ(occurrences(page, "class=\"vr-label\""), 1u) << page;
    // The angle brackets and the ampersand are escaped; the quotes stay, as they mean nothing
    // between tags.
    EXPECT_NE(page.find("&lt;b&gt;Work&lt;/b&gt; &amp; \"play\"</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("background-color:#12ab9f;color:#ffffff"), std::string::npos) << page;

    // Gmail's background and text colours as they are ("Work" white on green); without a text colour the
    // chip's text stays readable on its label's colour.
    struct Case {
        // The background is expected in the page exactly as stored, so "#FFF" keeps its short form
        // and its capitals.
        const char* background;
        std::optional<std::string> text;
        const char* drawn_text;
    };
    // The first two carry their own text colour, which is kept. The last two have none: the dark
    // "#0b3d2e" gets white text and the white "#FFF" gets the dark "#222222".
    for (const auto& c : {Case{"#16a766", "#ffffff", "#ffffff"}, Case{"#fce8b2", "#594c05", "#594c05"},
                          Case{"#0b3d2e", std::nullopt, "#ffffff"}, Case{"#FFF", std::nullopt, "#222222"}}) {
        write([&](os::Transaction& t) {
            auto folder = t.fetch_existing<CVTFolder>(label);
            folder->set_folder_bg_color(std::string(c.background));
            folder->set_folder_color(c.text);
        });
        // The same thread is rendered again after each change, so the page has to follow the
        // label's present colours and not those of an earlier rendering.
        page = this->page(rendered({thread}));
        EXPECT_NE(page.find(std::string("background-color:") + c.background + ";color:" + c.drawn_text),
                  std::string::npos) << c.background;
    }

    // A colour that is no colour is left out rather than written into the style.
    write([&](os::Transaction& t) {
        // Both colours begin with a real colour name and go on with a second declaration, so
        // accepting a value by its beginning would let the address into the style.
        auto folder = t.fetch_existing<CVTFolder>(label);
        folder->set_folder_bg_color("red;background:url(https://evil.example/x)");
        folder->set_folder_color("red;background:url(https://evil.example/y)");
    });
    page = this->page(rendered({thread}));
    EXPECT_EQ(page.find("evil.example"), std::string::npos);
    // The declarations stay with empty values, which a browser ignores, so the chip is still
    // drawn.
    EXPECT_NE(page.find("style=\"background-color:;color:\""), std::string::npos);

    // Shown in the label itself, the inbox is the chip.
    page = this->page(rendered({thread}, "Label_1"));
    // The folder being shown gets no chip of its own, so the count stays at one while the chip
    // changes from the label to the inbox.
    EXPECT_EQ(occurrences(page, "class=\"vr-label\""), 1u);
    EXPECT_NE(page.find(">Inbox</span>"), std::string::npos) << page;
}

// Each dark sheet must be in the page exactly when dark mode is on. The full text of the resources
// is searched for, so a changed sheet needs no change here.
TEST_F(ReaderPages, DarkModeBringsTheDarkStyleSheets) {
    auto thread = stored_thread("Dark", numbered(1));
    auto& html = CVTHtmlManager::shared();
    auto dark_sheet = html.resource_text("BodyTemplateTableDark.css");
    auto dark_inline = html.resource_text("BodyInlineMessageDark.css");
    for (bool dark : {false, true}) {
        html.set_dark_mode(dark);
        auto page = this->page(rendered({thread}));
        EXPECT_EQ(page.find(dark_sheet) != std::string::npos, dark);
        EXPECT_EQ(page.find(dark_inline) != std::string::npos, dark);
        EXPECT_EQ(page.find("</style><style></style>") != std::string::npos, !dark);  // the empty dark inline sheet
        // The placeholder is filled in both modes; in light mode it must vanish too and not stay
        // behind as text.
        EXPECT_EQ(page.find("#CSSDARKMODE#"), std::string::npos);
    }
    // The manager is shared by the whole process, so the mode is put back for the tests that
    // follow.
    html.set_dark_mode(false);
}
