// Message content on thread pages from a real store: hostile mail stays inert on the page, mail HTML that
// cannot be sanitised shows as text, plain text keeps its lines with quotes folded, and attachment names with
// path parts become one file beside the page, referred to by that name alone.
#include <gtest/gtest.h>

#include "../../Content/AttachmentTestEnvironment.h"
#include "ReaderRenderEnvironment.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageAttachment.h"
#include "Store/Shadows/CVTAttachmentShadow.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"

using namespace vantor;
using namespace vantor::test;

struct MessageContent : ReaderRenderEnvironment, ::testing::Test {
    // The page of a thread of one message with the given HTML.
    std::string page_of_html(const std::string& html, int remote_images = 0) {
        ThreadMessage message;
        message.html = html;
        return page(rendered({stored_thread("Hostile " + std::to_string(++made_), {message})}, "INBOX", remote_images));
    }
    // The printed content (quotes extracted) of a message with the given HTML, alone in its thread or the
    // first of two.
    std::string printed_content(const std::string& html, bool several) {
        std::vector<ThreadMessage> messages(several ? 2 : 1);
        messages[0].html = html;
        auto thread = stored_thread("Extracted " + std::to_string(++made_), messages);
        return write([&](os::Transaction& t) {
            auto first = CVTThreadUtility::messages_for_folder(*t.fetch_existing<CVTThread>(thread), nullptr).at(0);
            return CVTHtmlRenderUtility::html_for_message(*first, render_folder(), false, true).html();
        });
    }
    int made_ = 0;
};

namespace {
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A MIME part with a file, base64-encoded.
std::string mime_file_part(const std::string& disposition, const std::string& name, const std::string& type,
                      const std::string& bytes, const std::string& content_id = {}) {
    std::string part = "--b\r\nContent-Type: " + type + "; name=\"" + name + "\"\r\nContent-Disposition: " +
                       disposition + "; filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n";
    if (!content_id.empty()) part += "Content-ID: <" + content_id + ">\r\n";
    return part + "\r\n" + base64_lines(bytes) + "\r\n";
}
}  // namespace

TEST_F(MessageContent, HostileMailStaysInertOnThePage) {
    const char* hostile[] = {
        "<script>alert('x')</script><p>text one</p>",
        "<img src=cid:none onerror=\"alert('x')\"><div onmouseover=\"alert('x')\">text two</div>",
        "<a href=\"javascript:alert('x')\">j</a><a href=\"data:text/html;base64,PHNjcmlwdD4=\">d</a>text three",
        "<iframe src=\"https://evil.example/frame\"></iframe><frameset><frame src=\"https://evil.example/\">text four",
        "<form action=\"https://evil.example/steal\"><input name=p><button>go</button></form>text five",
        "<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\"><base href=\"https://evil.example/\">six",
        "<svg><script>alert('x')</script><foreignObject><iframe src=\"https://evil.example/\"></iframe></foreignObject>"
        "</svg>text seven",
        "<style>@import url(https://evil.example/a.css); body { background: url(https://evil.example/b.png) }"
        "</style><div style=\"background-image:url('https://evil.example/c.png')\">text eight</div>",
        "<img src=\"https://evil.example/track.gif\"><table background=\"https://evil.example/t.png\"><tr><td>nine"
        "</td></tr></table>",
        "<object data=\"https://evil.example/x.swf\"></object><embed src=\"https://evil.example/y.swf\">text ten",
        "<link rel=\"stylesheet\" href=\"https://evil.example/s.css\"><script src=\"reader.js\"></script>eleven",
        "<div class=\"vr-message\" id=\"message_x\" data-selected=\"true\">twelve</div>",
    };
    for (const char* html : hostile) {
        SCOPED_TRACE(html);
        auto page = page_of_html(html);
        EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
        auto low = lowered(page);
        for (auto word : {"evil.example", "javascript:", "alert(", "onerror", "onmouseover", "<iframe", "<form",
                          "refresh", "<base", "<svg", "data:text"})
            EXPECT_EQ(low.find(word), std::string::npos) << word;
        EXPECT_EQ(occurrences(page, "<script"), 1u);  // the page's own reader.js alone
        EXPECT_EQ(occurrences(page, "class=\"vr-message\""), 1u);
    }
}

TEST_F(MessageContent, RemoteImagesLoadOnlyWhenAllowed) {
    const char* html = "<p>pic</p><img src=\"https://images.example/a.png\">";
    EXPECT_EQ(page_of_html(html, 0).find("images.example"), std::string::npos);
    auto allowed = page_of_html(html, 1);
    EXPECT_NE(allowed.find("src=\"https://images.example/a.png\""), std::string::npos);
    EXPECT_NE(allowed.find("data-hide-images=\"false\""), std::string::npos);
    // The same mail shown again without the permission: its body sanitised for it before is not the one with
    // the images.
    EXPECT_EQ(page_of_html(html, 0).find("images.example"), std::string::npos);
}

TEST_F(MessageContent, EachBlockHoldsItsOwnBodyWhenSomeWereShownBefore) {
    auto thread_of = [&](const std::vector<std::string>& bodies) {
        std::vector<ThreadMessage> messages(bodies.size());
        for (std::size_t i = 0; i < bodies.size(); ++i) messages[i].html = "<p>" + bodies[i] + "</p>";
        return stored_thread("Mixed " + std::to_string(++made_), messages);
    };
    page(rendered({thread_of({"alpha one", "beta shared", "gamma one"})}));
    // The middle body was sanitised for the first page; the others are new.
    auto second = page(rendered({thread_of({"alpha two", "beta shared", "gamma two"})}));
    auto alpha = second.find("alpha two"), beta = second.find("beta shared"), gamma = second.find("gamma two");
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(beta, std::string::npos);
    ASSERT_NE(gamma, std::string::npos);
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, gamma);
    EXPECT_EQ(second.find(" one<"), std::string::npos);
}

TEST_F(MessageContent, SubjectsAndNamesStayText) {
    ThreadMessage message;
    message.text = "hello #TABLE_CONTENTX_END# and #COUNT_MESSAGES#";
    auto thread = stored_thread("<script>alert('s')</script> #SNIPPETX# #COUNT_MESSAGES#", {message});
    auto page = this->page(rendered({thread}));
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_NE(page.find("&lt;script&gt;alert('s')&lt;/script&gt; #SNIPPETX# #COUNT_MESSAGES#"), std::string::npos);
    // Text that looks like a placeholder is never filled: it is the message's own text.
    EXPECT_NE(page.find("hello #TABLE_CONTENTX_END# and #COUNT_MESSAGES#"), std::string::npos);
    EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
}

TEST_F(MessageContent, HtmlThatCannotBeSanitisedShowsAsText) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "<img src=x onerror=\"alert('d')\">deep end";
    auto page = page_of_html(deep);
    EXPECT_NE(page.find("&lt;img src=x onerror=\"alert('d')\"&gt;deep end"), std::string::npos);
    EXPECT_EQ(occurrences(page, "<div>"), 0u);
    EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
}

TEST_F(MessageContent, QuotesFold) {
    auto html_page = page_of_html("<p>new text</p><div class=\"gmail_quote\">older <blockquote type=\"cite\">oldest"
                                  "</blockquote></div>");
    EXPECT_NE(html_page.find("<details class=\"vr-quote\"><summary class=\"vr-quote-toggle\">"), std::string::npos);
    EXPECT_EQ(occurrences(html_page, "<details"), 1u);  // the inner quote folds with the outer one
    EXPECT_NE(html_page.find("oldest"), std::string::npos);

    ThreadMessage plain;
    plain.text = "Reply <b>here</b>\n> quoted one\n> quoted two\nsigned";
    auto page = this->page(rendered({stored_thread("Plain", {plain})}));
    EXPECT_NE(page.find("Reply &lt;b&gt;here&lt;/b&gt;\n<details class=\"vr-quote\">"), std::string::npos) << page;
    EXPECT_NE(page.find("&gt; quoted one\n&gt; quoted two\n</details>signed"), std::string::npos) << page;
}

TEST_F(MessageContent, AttachmentNamesBecomeOneSafeFileBesideThePage) {
    ThreadMessage message;
    message.html = "<p>see <img src=\"cid:logo@example.com\" alt=\"logo\"></p>";
    message.extra_parts = mime_file_part("inline", "../../../../escaped/logo.png", "image/png", "PNGBYTES", "logo@example.com") +
                          mime_file_part("inline", "reader.js", "image/png", "alert('own')", "js@example.com") +
                          mime_file_part("attachment", "../../report 100%.pdf", "application/pdf", "%PDF-1.4") +
                          mime_file_part("attachment", "notes/../../x.txt", "text/plain", "text");
    auto thread = stored_thread("Files", {message});
    // The files are downloaded where the store keeps them, their kinds found as a download finds them.
    write([&](os::Transaction& t) {
        for (auto& a : t.fetch_existing<CVTThread>(thread)->messages().front()->attachments()) {
            auto path = CVTPathUtility::attachment_path(*a);
            std::ofstream(path, std::ios::binary) << "bytes of " << a->name().value_or("");
            a->set_downloaded(1);
            if (a->name().value_or("").ends_with(".pdf")) a->set_is_pdf(1);
        }
    });
    auto result = rendered({thread});
    auto page = this->page(result);
    auto folder = std::filesystem::path(*result.url()).parent_path();

    // The inline image points at its copy by a plain name and carries the id the reader updates.
    EXPECT_NE(page.find("<img src=\"logo.png\" id=\"ATTACH_"), std::string::npos) << page;
    EXPECT_TRUE(std::filesystem::exists(folder / "logo.png"));
    // Nothing was written outside the page folder.
    for (auto& entry : std::filesystem::recursive_directory_iterator(render_folder()))
        EXPECT_EQ(entry.path().filename() == "escaped", false) << entry.path();
    // An attachment named like the page's own script never takes its place.
    EXPECT_EQ(page_text(folder / "reader.js"), CVTHtmlManager::shared().resource_text("reader.js"));
    EXPECT_TRUE(std::filesystem::exists(folder / "attachment_reader.js"));
    // The PDF's block shows its copy, with the name written as one percent-encoded segment.
    EXPECT_NE(page.find("src=\"report%20100%25.pdf\""), std::string::npos) << page;
    EXPECT_TRUE(std::filesystem::exists(folder / "report 100%.pdf"));
    EXPECT_NE(page.find("href=\"vantorattachment://"), std::string::npos);
    for (auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.is_directory()) << entry.path();
    EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
}

TEST_F(MessageContent, DownloadedImagesJoinThePageUnderTheirSafeName) {
    ThreadMessage message;
    message.extra_parts = mime_file_part("attachment", "../up/pic one.png", "image/png", "PNG") +
                          mime_file_part("attachment", "missing.png", "image/png", "PNG");
    auto thread = stored_thread("Later images", {message});
    auto page_folder = std::filesystem::path(*rendered({thread}).url()).parent_path();
    auto calls = write([&](os::Transaction& t) {
        std::map<std::string, std::optional<PageAttachment>> out;
        for (auto& a : t.fetch_existing<CVTThread>(thread)->messages().front()->attachments()) {
            if (a->name() == "pic one.png") std::ofstream(CVTPathUtility::attachment_path(*a)) << "png bytes";
            a->set_downloaded(1);
            CVTAttachmentShadow shadow(*a);
            out[a->name().value_or("")] = set_page_attachment(shadow, page_folder);
        }
        return out;
    });
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(calls["pic one.png"]);
    const auto& call = *calls["pic one.png"];
    EXPECT_EQ(call.name, "pic one.png");
    EXPECT_EQ(call.src, "pic%20one.png");
    EXPECT_EQ(call.attach_guid.find('-'), std::string::npos);
    EXPECT_FALSE(call.message_guid.empty());
    EXPECT_EQ(page_text(page_folder / "pic one.png"), "png bytes");
    EXPECT_FALSE(calls["missing.png"]);  // no file: the page keeps its placeholder
}

// A printout leaves out, for each quote and signature selector in turn, the first block still in the message,
// only when its thread has other messages to show them; a lone message keeps everything.
TEST_F(MessageContent, PrintoutsOfSeveralMessagesLeaveOutTheFirstQuoteAndSignatureOfEachKind) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> gone;  // with several messages; a lone message keeps them
        std::vector<std::string> kept;  // either way
    } cases[] = {
        {"each selector", "<p>own words</p><div class=\"note corvane_on\">one</div><div class=gmail_signature>two"
         "</div><div class=gmail_quote>three</div><div id=AppleMailSignature>four</div><p id=CanarySig>five</p>"
         "<div name=messageSignatureSection>six</div><blockquote type=cite>seven</blockquote>",
         {"one", "two", "three", "four", "five", "six", "seven"}, {"own words"}},
        {"first match only", "<div class=gmail_quote>first quote</div><div class=gmail_quote>second quote</div>"
         "<div class=gmail_signature>first sig</div><p><span class=gmail_signature>second sig</span></p>",
         {"first quote", "first sig"}, {"second quote", "second sig"}},
        // Signatures are tried before quotes: the first signature is the one inside the quote, so the
        // message's own signature stays.
        {"signature before quote", "<div class=gmail_quote>quoted<div class=gmail_signature>their sig</div></div>"
         "<div class=gmail_signature>own sig</div>",
         {"quoted", "their sig"}, {"own sig"}},
        // Cited blockquotes come last: the one inside the quote went with it, so the next one is taken.
        {"quote before cite", "<div class=gmail_quote>quoted<blockquote type=cite>inner cite</blockquote></div>"
         "<blockquote type=cite>outer cite</blockquote><blockquote type=cite>last cite</blockquote>",
         {"quoted", "inner cite", "outer cite"}, {"last cite"}},
        {"near misses", "<div class=gmail_quoted>a1</div><span name=messageSignatureSection>b2</span>"
         "<blockquote>c3</blockquote><p id=CanarySigs>d4</p><blockquote type=citation>e5</blockquote>",
         {}, {"a1", "b2", "c3", "d4", "e5"}},
        {"still sanitised", "<div class=gmail_quote>q<script>alert(1)</script></div><script>alert(2)</script>"
         "<img src=x onerror=\"alert(3)\"><p>safe</p>",
         {"q"}, {"safe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lone = printed_content(c.html, false);
        auto several = printed_content(c.html, true);
        for (const auto& text : c.gone) {
            EXPECT_NE(lone.find(">" + text + "<"), std::string::npos) << text << "\n" << lone;
            EXPECT_EQ(several.find(">" + text + "<"), std::string::npos) << text << "\n" << several;
        }
        for (const auto& text : c.kept) {
            EXPECT_NE(lone.find(">" + text + "<"), std::string::npos) << text << "\n" << lone;
            EXPECT_NE(several.find(">" + text + "<"), std::string::npos) << text << "\n" << several;
        }
        for (const auto& content : {lone, several}) {
            EXPECT_EQ(content.find("<details"), std::string::npos);  // a printout folds nothing
            for (auto word : {"alert(", "<script", "onerror"}) EXPECT_EQ(lowered(content).find(word), std::string::npos);
        }
    }
}
