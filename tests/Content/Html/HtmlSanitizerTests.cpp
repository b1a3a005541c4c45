// Mail HTML through the sanitiser: hostile constructs leave nothing that runs or loads, ordinary mail keeps its
// text and layout, and input too large or too deep fails instead of passing through.
#include <gtest/gtest.h>

#include <string>

#include "Content/Html/HtmlSanitizer.h"
#include "HtmlInertness.h"

using namespace vantor;

namespace {
// Passes mail HTML through the sanitiser and judges the markup that comes out. Hostile input is
// checked by a separate inertness checker, by a search for forbidden words in the lower-cased
// output, and by a piece of content that must survive. Ordinary input is compared with its exact
// expected output, which also pins how the sanitiser writes markup. The remaining tests cover long
// values, the remote image option, the size and depth limits with the failure each one reports,
// and the two escaping functions.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string sanitized(std::string_view html, bool remote = false) {
    auto result = sanitize_mail_html(html, {.allow_remote_images = remote});
    // A refused input is reported here and then handed on as an empty string. Without this check
    // it would look the same as input that rightly sanitises to nothing.
    EXPECT_TRUE(result.has_value()) << html;
    return result ? *result : std::string();
}
}  // namespace

// The kept text matters as much as the two searches for leftovers: a sanitiser that threw
// everything away would pass those, but not this one.
TEST(HtmlSanitizer, HostileMailBecomesInert) {
    struct Case {
        const char* what;
        const char* html;
        const char* kept;  // text that must survive beside the hostile part
    } cases[] = {
        {"script element", "<p>hi</p><script>alert(1)</script>", "<p>hi</p>"},
        {"script in head", "<html><head><script src=x.js></script></head><body>b</body></html>", "b"},
        {"uppercase script", "<SCRIPT>alert(1)</SCRIPT>after", "after"},
        {"event handlers", "<img src=cid:a onerror=alert(1)><div onclick='x()' OnMouseOver=y>t</div>",
         "<img src=\"cid:a\">"},
        {"body handler", "<body onload=alert(1)>text</body>", "text"},
        {"javascript link", "<a href='javascript:alert(1)'>x</a>", "<a>x</a>"},
        {"obfuscated javascript link", "<a href=' java&#x09;script:alert(1)'>x</a><a href='JaVaScRiPt:1'>y</a>",
         "<a>x</a>"},
        {"entity javascript link", "<a href='&#106;avascript:alert(1)'>x</a>", "<a>x</a>"},
        {"vbscript link", "<a href='vbscript:msgbox'>x</a>", "<a>x</a>"},
        {"data link", "<a href='data:text/html,<script>alert(1)</script>'>x</a>", "<a>x</a>"},
        {"relative link", "<a href='../../etc/passwd'>x</a>", "<a>x</a>"},
        {"iframe", "<iframe src='https://evil.example/'></iframe>ok", "ok"},
        {"frameset", "<frameset><frame src='https://evil.example/'></frameset>", ""},
        {"object and embed", "<object data='x.swf'><embed src='y.swf'></object>ok", "ok"},
        {"form", "<form action='https://evil.example/'><input name=p><button formaction=x>go</button>t</form>",
         "t"},
        {"meta refresh", "<meta http-equiv='refresh' content='0;url=https://evil.example/'>m", "m"},
        {"base", "<base href='https://evil.example/'><a href='#a'>l</a>", "<a href=\"#a\">l</a>"},
        {"link stylesheet", "<link rel=stylesheet href='https://evil.example/s.css'>l", "l"},
        {"svg with script", "<svg><script>alert(1)</script><a xlink:href='javascript:1'><text>t</text></a></svg>z",
         "z"},
        {"svg onload", "<svg onload=alert(1)></svg>math<math><mtext><script>1</script></mtext></math>", "math"},
        {"remote css background", "<div style='background:url(https://evil.example/p.gif)'>d</div>", ">d</div>"},
        {"remote css in style element", "<style>body{background-image:url('http://evil.example/t')}</style>s",
         "background-image:none"},
        {"css import", "<style>@import url(https://evil.example/x.css); p{color:red}</style>i", "i"},
        {"css escape", "<div style='background:u\\72l(http://evil.example/)'>e</div>", ">e</div>"},
        {"css expression", "<div style='width:expression(alert(1))'>w</div>", "<div>w</div>"},
        {"style closed by a url split with a tab",
         "<style>p{background:url(\"cid:<\t/style><img src=x onerror=alert`1`>\")}</style>s", "s"},
        {"expression spelt by a dropped url", "<div style='width:expressiourl(x)'>j</div>", "<div>j</div>"},
        {"javascript spelt inside a kept url", "<div style='background:url(cid:java\nscript:x)'>k</div>",
         "<div>k</div>"},
        {"css image-set", "<div style='background:image-set(\"https://evil.example/a.png\" 1x)'>q</div>",
         "<div>q</div>"},
        {"remote image", "<img src='https://evil.example/track.gif' alt=a width=1>", "<img alt=\"a\" width=\"1\">"},
        {"remote srcset", "<img srcset='https://evil.example/a.png 1x'>", "<img>"},
        {"remote table background", "<table background='http://evil.example/b.png'><tr><td>c</td></tr></table>",
         "<td>c</td>"},
        {"svg data image", "<img src='data:image/svg+xml,<svg onload=alert(1)>'>", "<img>"},
        {"comment tricks", "<!--<script>alert(1)</script>-->c<!--[if IE]><script>x</script><![endif]-->", "c"},
        {"noscript", "<noscript><img src=x onerror=alert(1)></noscript>n", "n"},
        {"template", "<template><script>alert(1)</script></template>t2", "t2"},
        {"closing style smuggling", "<style>p{}</style><img src=x onerror=alert(1)>//</style>", "<img>"},
        {"attribute breaking quotes", "<div title='\"><script>go()</script>'>q</div>",
         "title=\"&quot;&gt;&lt;script&gt;go()&lt;/script&gt;\""},
        {"textarea smuggling", "<textarea></textarea><script>alert(1)</script></textarea>t", "t"},
        {"our page classes", "<div class='vr-header gmail_quote'>h</div>", "<div class=\"gmail_quote\">h</div>"},
        {"ids and names", "<div id=reader name=x>i</div>", "<div>i</div>"},
    };
    // Each also as the editor takes it (quotes, pastes, signatures), its inline styles giving up importance.
    for (bool editor : {false, true})
    for (const auto& c : cases) {
        // Names the case and the mode in each failure below, since both modes run through the same
        // lines.
        SCOPED_TRACE(std::string(c.what) + (editor ? " (editor)" : ""));
        auto result = sanitize_mail_html(c.html, {.yield_inline_styles = editor});
        // Ends the whole test at the first refused case, because reading the value of a failed
        // result just below would be undefined.
        ASSERT_TRUE(result.has_value()) << c.html;
        const std::string& out = *result;
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // findings themselves.
        EXPECT_EQ(test_html::inertness_findings(out), std::vector<std::string>{}) << out;
        auto low = lowered(out);
        // The search covers text and attribute values as well as tags. That is why the row with
        // quotes in a title calls go() and not alert(1): its script is kept as escaped, inert
        // text, and "alert(" would be flagged there.
        for (auto word : {"<script", "javascript:", "vbscript:", "evil.example", "alert(", "<iframe", "<form",
                          "<meta", "<base", "<svg", "<object", "<embed", "onerror", "onload", "onclick"})
            EXPECT_EQ(low.find(word), std::string::npos) << word << " in " << out;
        EXPECT_NE(out.find(c.kept), std::string::npos) << out;
    }
}

// The editor's quotes and pastes give up "!important": what that joins must meet the check too.
TEST(HtmlSanitizer, EditorStylesAreCheckedAsTheyAreWritten) {
    // Each style hides a function name by splitting it with the word that is removed: taking
    // "!important" out of "ur!importantl(" leaves "url(", and the others become "expression(" and
    // "image-set(". A check made only before the removal would see none of them.
    for (const char* html : {"<div style='background:ur!importantl(https://evil.example/t)'>u</div>",
                             "<div style='width:expressio! importantn(alert(1))'>u</div>",
                             "<div style='background:image-se!importantt(\"https://evil.example/a.png\" 1x)'>u</div>"}) {
        // A refusal becomes an empty string, which passes the first two checks and is caught by
        // the last one, where the text u has to be present.
        auto out = sanitize_mail_html(html, {.yield_inline_styles = true}).value_or("");
        EXPECT_EQ(test_html::inertness_findings(out), std::vector<std::string>{}) << out;
        EXPECT_EQ(out.find("evil.example"), std::string::npos) << out;
        EXPECT_NE(out.find(">u</div>"), std::string::npos) << out;
    }
}

// Exact equality fixes the output form: attribute values in double quotes, the tbody the parser
// adds, and an unquoted CSS url given escaped quotes. The unknown office element goes but its text
// stays, while the title goes with its text. An HTML parser drops a newline right after a pre
// start tag, so both newlines must be written for the text to read back the same.
TEST(HtmlSanitizer, OrdinaryMailKeepsItsContent) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<p>Hello <b>world</b> &amp; <i>all</i></p>", "<p>Hello <b>world</b> &amp; <i>all</i></p>"},
        {"<table border=0 cellpadding=2><tr><td colspan=2 style='color:#333'>x</td></tr></table>",
         "<table border=\"0\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" style=\"color:#333\">x</td></tr>"
         "</tbody></table>"},
        {"<a href='https://example.com/a?b=1&amp;c=2'>l</a>", "<a href=\"https://example.com/a?b=1&amp;c=2\">l</a>"},
        {"<a href='mailto:x@example.com'>m</a>", "<a href=\"mailto:x@example.com\">m</a>"},
        {"<img src=\"cid:part1.abc@x\" alt=\"logo\">", "<img src=\"cid:part1.abc@x\" alt=\"logo\">"},
        {"<img src='data:image/png;base64,iVBORw0KGgo='>", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"},
        {"<blockquote type=cite>q</blockquote>", "<blockquote type=\"cite\">q</blockquote>"},
        {"<o:p>office</o:p><center>c</center>", "office<center>c</center>"},
        {"<pre>\n\nindented</pre>", "<pre>\n\nindented</pre>"},
        {"<style>p { color: red }</style><p>s</p>", "<style>p { color: red }</style><p>s</p>"},
        {"<html><head><title>T</title><style>.a{}</style></head><body>b</body></html>", "<style>.a{}</style>b"},
        {"<div style=\"background:url(cid:bg)\">c</div>", "<div style=\"background:url(&quot;cid:bg&quot;)\">c</div>"},
        {"1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitized(c.html), c.expected) << c.html;
}

// Text, attribute values and style sheets from a few bytes to far past a page each: the parser's buffers grow,
// are given back and taken again many times over, and what comes out is the whole of what went in.
TEST(HtmlSanitizer, LongTextAndValuesComeThroughWhole) {
    // The lengths sit just below, on and just above 16, 256 and 4096. At 1000000 the text, the
    // title and the 50 end tags add about a million bytes each; that sum has to stay within
    // k_sanitize_max_input or the input is refused.
    for (std::size_t length : {1u, 15u, 16u, 17u, 255u, 256u, 257u, 4095u, 4096u, 4097u, 70000u, 1000000u}) {
        std::string text(length, 'x');
        std::string value(length, 'v');
        std::string html = "<table><tr><td title=\"" + value + "\">" + text + "</td></tr></table>"
                           "<style>p{color:#" + std::string(length % 7, 'a') + "}</style>";
        // End tags carry attributes the parser reads and then drops, between kept ones.
        for (int i = 0; i < 50; ++i) html += "<b>" + std::to_string(i) + "</b title=\"" + value.substr(0, length / 50) + "\">";
        auto out = sanitized(html);
        // Value and text are searched for as one piece, so a byte lost, doubled or moved in either
        // of them fails.
        EXPECT_NE(out.find("<td title=\"" + value + "\">" + text + "</td>"), std::string::npos) << length;
        // The last of the 50 elements, which shows that the parser got past all the end tags with
        // attributes.
        EXPECT_NE(out.find("<b>49</b>"), std::string::npos) << length;
        EXPECT_EQ(out.find("</b title"), std::string::npos) << length;
    }
}

TEST(HtmlSanitizer, RemoteImagesFollowTheOption) {
    const char* html = "<img src='https://img.example/a.png'><div style='background:url(http://img.example/b)'>"
                       "</div><a href='https://img.example/'>l</a>";
    auto blocked = sanitized(html, false);
    // Searches for the host with its path: the host alone is also in the link, which stays in both
    // modes.
    EXPECT_EQ(blocked.find("img.example/a.png"), std::string::npos) << blocked;
    EXPECT_EQ(blocked.find("img.example/b"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("href=\"https://img.example/\""), std::string::npos) << blocked;  // links load nothing

    auto allowed = sanitized(html, true);
    EXPECT_NE(allowed.find("src=\"https://img.example/a.png\""), std::string::npos) << allowed;
    // The plain http address is kept too. Its CSS quotes are written as entities because they
    // stand inside a double-quoted style attribute.
    EXPECT_NE(allowed.find("url(&quot;http://img.example/b&quot;)"), std::string::npos) << allowed;
    // The checker is told of the same permission, so that it judges the rest of the output and not
    // the images just allowed.
    EXPECT_EQ(test_html::inertness_findings(allowed, {.remote_images_allowed = true}), std::vector<std::string>{});
    // Other schemes stay out whatever the option.
    EXPECT_EQ(sanitized("<img src='ftp://img.example/a.png'>", true), "<img>");
}

TEST(HtmlSanitizer, BoundsFailClosed) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    // 20000 open elements make only 100000 bytes, far less than the long texts accepted above, so
    // the depth is what gets this refused and not the size.
    auto result = sanitize_mail_html(deep);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().failure, SanitizeFailure::too_deep);

    // Elements whose end the parser implies do not count as nesting.
    std::string flat;
    // These are 10000 start tags without one end tag, yet each new list item ends the one before
    // it together with the paragraph inside, so few elements are open at a time. Counting start
    // tags against end tags would refuse this harmless mail.
    for (int i = 0; i < 5000; ++i) flat += "<p>para<li>item";
    EXPECT_TRUE(sanitize_mail_html(flat).has_value());

    // One byte over the limit, and plain letters, so nothing but the size can be the reason.
    std::string large(k_sanitize_max_input + 1, 'a');
    result = sanitize_mail_html(large);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().failure, SanitizeFailure::too_large);

    // Nesting the tags alone do not show (formatting elements the parser opens again) is still bounded.
    std::string reopened;
    // Each b has its own id because an HTML parser keeps at most three formatting elements with
    // the same name and attributes in the list it reopens from.
    for (int i = 0; i < 3000; ++i) reopened += "<b id=" + std::to_string(i) + "><p>x</p>";
    result = sanitize_mail_html(reopened);
    // Both outcomes are accepted here; if the input is refused, the reason has to be the depth.
    if (!result) {
        EXPECT_EQ(result.error().failure, SanitizeFailure::too_deep);
    }
}

TEST(HtmlEscapes, TextAndAttributes) {
    // Quotes may stay in text, where they end nothing. The ampersand is escaped once: replacing it
    // after the angle brackets would escape their new entities again.
    EXPECT_EQ(escape_html_text("a<b>&\"'"), "a&lt;b&gt;&amp;\"'");
    // Both kinds of quote are escaped, so the value fits an attribute written with either.
    EXPECT_EQ(escape_html_attribute("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
}
