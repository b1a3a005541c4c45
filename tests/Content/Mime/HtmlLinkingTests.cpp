// Inline images of an HTML body pointed at their attachments' Content-IDs, and the search for a shown file.
#include <gtest/gtest.h>

#include "Content/Mime/CVTMimeUtility.h"

namespace vantor {
namespace {

// Fills only the three fields these linking tests vary. Passing std::nullopt leaves a field unset,
// which is how a row asks whether an entry still takes part in linking without it.
CVTMimeAttachment entry(std::optional<std::string> cid, std::optional<std::string> name, std::optional<std::string> path) {
    CVTMimeAttachment a;
    a.content_id = std::move(cid);
    a.file_name = std::move(name);
    a.file_path = std::move(path);
    return a;
}

// Returns the markup that link_attachments_to_html gives back for the parsed document, so the
// tests can search the rewritten tags as plain text.
std::string linked(const std::string& html, const std::vector<CVTMimeAttachment>& list) {
    auto document = HtmlDocument::parse(html);
    EXPECT_TRUE(document);
    return CVTMimeUtility::link_attachments_to_html(*document, list);
}

// Each entry may rewrite at most one image. The images and entries are chosen so that a-id is
// found by file name, b-id by its whole path, and the other entries lack one of their three
// fields.
TEST(HtmlLinking, RewritesTheFirstMatchingImageOfEachEntry) {
    std::string html = linked(
        "<p>x</p><img src=\"TYPO_ASSET_KEY/a.png\"><img src=\"TYPO_ASSET_KEY/a.png\"><img src=\"/files/b.png\">"
        "<img src=\"b.png\"><img src=\"c.png\"><img alt=\"no source\"><img src=\"TYPO_ASSET_KEY/d.png\">",
        {entry("a-id", "a.png", "/files/a.png"), entry("b-id", "b.png", "/files/b.png"),
         entry(std::nullopt, "c.png", "/files/c.png"), entry("d-id", std::nullopt, "/files/d.png"),
         entry("e-id", "d.png", std::nullopt)});
    // The two images stand side by side in the input, so one search string shows both that the
    // first was rewritten and that its twin kept its source.
    EXPECT_NE(html.find("<img src=\"cid:a-id\"><img src=\"TYPO_ASSET_KEY/a.png\">"), std::string::npos) << html;
    // Entry b-id fits both images, "/files/b.png" by path and "b.png" by name, yet only the path
    // match changes.
    EXPECT_NE(html.find("<img src=\"cid:b-id\"><img src=\"b.png\">"), std::string::npos) << "matched by path first";
    EXPECT_NE(html.find("<img src=\"c.png\">"), std::string::npos) << "an entry without content id is skipped";
    // Entry d-id has no name, and e-id has the fitting name but no path. The image keeps its
    // source, so an entry needs name and path as well as a content id.
    EXPECT_NE(html.find("<img src=\"TYPO_ASSET_KEY/d.png\">"), std::string::npos) << "entries missing name or path";
    EXPECT_NE(html.find("<img alt=\"no source\">"), std::string::npos);
}

// Linking writes the whole document out again, so this checks what a round trip could damage: the
// head, non-ASCII letters, the escaped ampersand, and the other attributes of the rewritten image.
TEST(HtmlLinking, KeepsTheRestOfTheDocument) {
    std::string html = linked("<html><head><title>T</title></head><body><p class=\"k\">Grüße &amp; more</p>"
                              "<img src=\"a.png\" width=\"3\"></body></html>",
                              {entry("a-id", "a.png", "/x/a.png")});
    EXPECT_NE(html.find("<title>T</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p class=\"k\">Grüße &amp; more</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<img src=\"cid:a-id\" width=\"3\">"), std::string::npos) << html;
}

// A source made of the prefix and a file name matches on the last component, so
// "/sig/one/logo.png" is found. A source that is a full path must match whole: "/sig/x/chart.png"
// is found, "/other/chart.png" is not. The image without a source must do no harm.
TEST(HtmlLinking, FindAttachmentByNameOrPath) {
    auto document = HtmlDocument::parse("<img src=\"TYPO_ASSET_KEY/logo.png\"><img src=\"/sig/x/chart.png\"><img>");
    ASSERT_TRUE(document);
    struct Row {
        const char* path;
        bool found;
    };
    const Row rows[] = {{"/sig/one/logo.png", true}, {"/sig/x/chart.png", true}, {"/other/chart.png", false},
                        {"/sig/x/gone.png", false}, {"logo.png", true}, {"TYPO_ASSET_KEY/logo.png", true}};
    for (auto& row : rows) EXPECT_EQ(CVTMimeUtility::find_attachment(*document, row.path), row.found) << row.path;
}

TEST(HtmlDocumentText, VisibleWordsWithWhitespaceCollapsed) {
    struct Row {
        const char* html;
        const char* text;
    };
    // Paragraph ends and breaks separate words with one blank, while inline tags do not:
    // "wo<b>rd</b>" stays "word". Style and script contents are dropped, and blanks at either end
    // are trimmed.
    const Row rows[] = {
        {"<p>word <b>bold</b></p>", "word bold"},
        {"<p>a</p><p>b</p>", "a b"},
        {"wo<b>rd</b>", "word"},
        {"<style>p{}</style><script>x()</script>  <p>\n\tshown \n</p>", "shown"},
        {"line<br>next", "line next"},
        {"", ""},
    };
    for (auto& row : rows) {
        auto document = HtmlDocument::parse(row.html);
        ASSERT_TRUE(document) << row.html;
        EXPECT_EQ(document->text(), row.text) << row.html;
    }
}

// The text/plain part: lines and paragraphs as the page shows them, quotes marked as plain-text readers mark them.
TEST(HtmlDocumentText, PlainTextKeepsLinesParagraphsAndQuotes) {
    struct Row {
        const char* html;
        const char* text;
    };
    // Each blockquote level adds one ">", so the nested "older" gets ">>", and blank lines inside
    // a quote keep their mark. A no-break space survives beside an ordinary one, giving two
    // blanks, while the zero-width space goes. A link's address is added only when it differs from
    // the link text.
    const Row rows[] = {
        // The editor's lines are divs, an empty line a div holding a break.
        {"<div>Hi Ann,</div><div><br></div><div>Sounds  good.</div><div>Bob</div>", "Hi Ann,\n\nSounds good.\nBob"},
        {"line<br>next<br><br>after a blank", "line\nnext\n\nafter a blank"},
        {"<p>one</p><p>two</p>", "one\n\ntwo"},
        {"<div>a&nbsp; b\xE2\x80\x8B</div>", "a  b"},
        {"<div>me</div><p>On Monday, Ann wrote</p><blockquote><div>first<br>second</div><p>third</p>"
         "<blockquote>older</blockquote></blockquote><div>below</div>",
         "me\n\nOn Monday, Ann wrote\n\n> first\n> second\n>\n> third\n>\n>> older\n\nbelow"},
        {"<ul><li>x</li><li>y</li></ul><ol><li>p</li><li>q</li></ol>", "- x\n- y\n\n1. p\n2. q"},
        {"<pre>a  b\n  c</pre>", "a  b\n  c"},
        {"see <a href=\"https://example.com/x\">the plan</a>, <a href=\"https://example.com\">https://example.com</a>",
         "see the plan <https://example.com/x>, https://example.com"},
        {"<style>p{}</style><script>x()</script><br><br><div class=\"gmail_signature\"></div><br>", ""},
        {"", ""},
    };
    for (auto& row : rows) {
        auto document = HtmlDocument::parse(row.html);
        ASSERT_TRUE(document) << row.html;
        EXPECT_EQ(document->plain_text(), row.text) << row.html;
    }
}

TEST(MimeUtility, Constants) {
    EXPECT_EQ(CVTMimeUtility::attachment_scheme, "vantorattachment");
    auto& forbidden = CVTMimeUtility::forbidden_extensions();
    // The exact size is pinned, so any change to the list has to be made here too. Entries carry
    // no dot, and "jse" being listed does not bring in "js".
    EXPECT_EQ(forbidden.size(), 29u);
    EXPECT_TRUE(forbidden.contains("jse"));
    EXPECT_TRUE(forbidden.contains("vb"));
    EXPECT_FALSE(forbidden.contains("js"));
}

}  // namespace
}  // namespace vantor
