// Sender names, bodies, addresses and attachment names chosen to break HTML and paths.
#include <libxml/HTMLparser.h>

#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/ComposerFiles.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTSignature.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// What a browser would build from the HTML: every element name and every attribute as name=value.
struct Parsed {
    // Flat lists without nesting, because the checks apply to an element or attribute wherever it
    // sits in the tree.
    std::vector<std::string> elements, attributes;
};
// Judges the markup after parsing and not as text: escaped input such as &lt;script&gt; ends up in
// a text node and is not listed, while a tag that really opens is, even in broken HTML.
Parsed parse_like_a_browser(const std::string& html) {
    Parsed out;
    // The parser recovers from malformed input, so the two silencing flags only keep its messages
    // out of the test output. NONET forbids network access, and the stated encoding keeps it from
    // being guessed.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "utf-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // A std::function, because the lambda has to call itself. Siblings are handled by the loop and
    // children by recursion.
    std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                out.elements.emplace_back(reinterpret_cast<const char*>(node->name));
                for (xmlAttr* a = node->properties; a; a = a->next) {
                    // Returns an allocated string with entities resolved, so a script address
                    // written with character references is seen in plain form. It can be null for
                    // an attribute without a value, which is then listed as "name=".
                    xmlChar* value = xmlNodeListGetString(doc, a->children, 1);
                    out.attributes.push_back(std::string(reinterpret_cast<const char*>(a->name)) + "=" +
                                             (value ? reinterpret_cast<const char*>(value) : ""));
                    xmlFree(value);
                }
            }
            walk(node->children);
        }
    };
    // No document, or one without a root, leaves both lists empty.
    if (doc) walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return out;
}

// Combines a list of forbidden elements with a list of permitted attributes. An img element is not
// forbidden by name, but its src or onerror fails the last check, so only a bare one could pass.
// The expectations do not stop at the first failure, so one run shows everything that got through.
void expect_inert(const std::string& html, const std::string& context) {
    auto parsed = parse_like_a_browser(html);
    for (auto& e : parsed.elements) {
        // Lower case is enough, since the HTML parser lowers element and attribute names.
        for (const char* bad : {"script", "iframe", "object", "embed", "form", "meta", "base", "svg"})
            EXPECT_NE(e, bad) << context << "\n" << html;
    }
    for (auto& a : parsed.attributes) {
        EXPECT_FALSE(a.starts_with("on")) << context << ": " << a;
        EXPECT_EQ(a.find("javascript:"), std::string::npos) << context << ": " << a;
        // Any attribute outside these three forms fails, so markup that newly emits style or src
        // needs a change here.
        EXPECT_TRUE(a.starts_with("class=") || a.starts_with("type=") || a.starts_with("href=mailto:"))
            << context << ": an attribute of the quoted mail reached our elements: " << a;
    }
}

// They aim at different places: some close an attribute and its tag, one stays in the tag and adds
// a handler, one closes the paragraph, and one is already escaped and must not turn into a tag.
const char* const hostile_names[] = {
    "\"><script>alert(1)</script>", "Ann\" onmouseover=\"alert(1)", "</p><img src=x onerror=alert(1)>",
    "<iframe src=javascript:alert(1)>", "&lt;b&gt;", "Ann'><svg onload=alert(1)>"};
// Addresses can end up in a mailto link, so these try to leave the attribute or to supply a scheme
// of their own.
const char* const hostile_mails[] = {"ann@example.com", "ann\"onmouseover=\"x@example.com", "javascript:alert(1)//@x.org",
                                     "a@b\"><script>x</script>"};
const char* const hostile_bodies[] = {
    "<script>alert(1)</script>", "<img src=x onerror=alert(1)>", "<iframe src=\"javascript:alert(1)\"></iframe>",
    "<body onload=\"alert(1)\" style=\"x\"><form action=//evil><input></form></body>",
    "<meta http-equiv=refresh content=\"0;url=javascript:alert(1)\"><base href=//evil/>",
    "<a href=\"javascript:alert(1)\">x</a><object data=x></object><embed src=x>",
    "<img src=\"data:text/html,<script>alert(1)</script>\">"};

// Tries every combination: 6 names, 4 addresses, 7 bodies, HTML or text, reply or forward, which
// makes 672 documents. A flaw that needs two fields together would be missed by testing them one
// by one.
TEST(HostileMail, QuotedNamesAddressesAndBodiesStayInert) {
    DraftsTestEnvironment env;
    env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(env.mine);
        auto signature = env.default_signature(t, env.mine);
        // The user's own signature goes through the same check, so its handler and script must not
        // reach the draft either.
        signature->set_signHtml("<b onclick=\"alert(1)\">Me</b><script>steal()</script>");
        for (const char* name : hostile_names) {
            for (const char* mail : hostile_mails) {
                for (const char* body : hostile_bodies) {
                    // The same markup is given once as HTML and once as plain text, where it has
                    // to appear as characters. Only one of the two fields is set on the message.
                    for (bool as_html : {true, false}) {
                        auto m = t.create<CVTMessage>();
                        auto from = t.create<CVTAddress>();
                        from->set_mail(mail);
                        from->set_fullName(name);
                        m->set_from(from);
                        m->set_subject("s");
                        (as_html ? m->set_html(body) : m->set_text(body));
                        for (auto type : {composer_type::reply, composer_type::forward}) {
                            auto bag = CVTComposerContentBag::init_sender(account, nullptr);
                            bag.composer_typex = type;
                            bag.reply_message = m;
                            bag.html = m->html();
                            bag.text = m->text();
                            expect_inert(CVTDraftHtmlUtility::draft_html(bag),
                                         std::string(name) + " | " + mail + " | " + body);
                        }
                    }
                }
            }
        }
    });
}

TEST(HostileMail, ImageSourcesAreRepairedInTheirAttributeOnly) {
    // In the row with onerror the unquoted value runs up to the closing bracket, and its inner
    // quotes become %22, so the handler stays part of the address. A single stray quote at the end
    // is dropped instead, and a slash just before the bracket stays with the tag.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<img src=cid:abc>", "<img src=\"cid:abc\">"},
        {"<IMG alt=a SRC = cid:abc width=3>", "<IMG alt=a SRC = \"cid:abc\" width=3>"},
        {"<img src=\"cid:abc\">", "<img src=\"cid:abc\">"},
        {"<img src='x.png'>", "<img src='x.png'>"},
        {"<img src=cid:abc\">", "<img src=\"cid:abc\">"},
        {"<img src=http://x.org/a.png/>", "<img src=\"http://x.org/a.png\"/>"},
        {"<p>cid:abc</p><a href=cid:abc>l</a><img src=cid:abc>", "<p>cid:abc</p><a href=cid:abc>l</a><img src=\"cid:abc\">"},
        {"<img src=x\"onerror=\"alert(1)>", "<img src=\"x%22onerror=%22alert(1)\">"},
        {"<p>no images</p>", "<p>no images</p>"},
        // Only the tag's own src attribute: not one whose name ends in src, nor text inside another value.
        {"<img data-src=a.png src=cid:x>", "<img data-src=a.png src=\"cid:x\">"},
        {"<img alt=\"see src=b\" src=cid:x>", "<img alt=\"see src=b\" src=\"cid:x\">"},
        {"<img alt='src=b' src=\"cid:x\">", "<img alt='src=b' src=\"cid:x\">"},
        {"<img data-src=a.png>", "<img data-src=a.png>"},
        {"<img hidden src=cid:x>", "<img hidden src=\"cid:x\">"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVTDraftHtmlUtility::repair_image_sources(c.in), c.out) << c.in;
}

TEST(HostileMail, AttachmentNamesBecomeOneSafeDistinctFileEach) {
    DraftsTestEnvironment env;
    // 304 bytes, above the 255 that the check below allows for a file name.
    const std::string long_name = std::string(300, 'n') + ".txt";
    // The name with control characters is given its length, 11, because it contains a zero byte
    // that would end it early. Its literal is split after \x01 so that the following b is not read
    // as another hex digit.
    const std::vector<std::string> names = {"../../etc/passwd", "..\\..\\win.ini", ".bashrc", "..", ".", "",
                                            std::string("a\x01" "b\nc\0d.txt", 11), "same.txt", "same.txt",
                                            "/abs/path.txt", long_name, "dir/..", "\xc2\x85next.txt"};
    fs::path folder = env.home.path() / "composer";
    fs::create_directories(folder);
    auto source = env.home.path() / "source.bin";
    env.write_file(source.string(), "content");
    std::set<fs::path> made;
    for (const auto& name : names) {
        auto copied = copy_into_composer_folder(source, folder, name);
        ASSERT_TRUE(copied) << name << ": " << copied.error();
        EXPECT_EQ(copied->parent_path(), folder) << name;
        std::string file = copied->filename().string();
        EXPECT_FALSE(file.starts_with(".")) << name;
        EXPECT_LE(file.size(), 255u) << name;
        // Without the cast, bytes of UTF-8 text are negative where char is signed and would count
        // as control characters.
        EXPECT_TRUE(std::none_of(file.begin(), file.end(),
                                 [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }))
            << name;
        // insert reports false for a path already returned, so two names that lead to one file
        // fail here.
        EXPECT_TRUE(made.insert(*copied).second) << name << " reused " << file;
    }
    EXPECT_TRUE(made.contains(folder / "passwd"));
    // The second same.txt gets its number before the extension, which keeps the file type.
    EXPECT_TRUE(made.contains(folder / "same_1.txt"));

    // A link planted under the wanted name is neither followed nor replaced.
    auto outside = env.home.path() / "outside.txt";
    // The text differs from the source's "content", so a copy written through the link would show
    // up when this file is read back.
    env.write_file(outside.string(), "keep");
    fs::create_symlink(outside, folder / "planted.txt");
    auto copied = copy_into_composer_folder(source, folder, "planted.txt");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->filename(), "planted_1.txt");
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(HostileMail, CarriedAttachmentsGetSafeNamesInsideTheDraftsFolder) {
    DraftsTestEnvironment env;
    std::string body;
    // Each name becomes one part of the mail, delimited by the boundary b; same.txt occurs twice
    // to force a collision.
    for (const char* name : {"../../etc/passwd", "..\\..\\win.ini", ".hidden", "same.txt", "same.txt", "..", "a\\b"}) {
        body += "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + std::string(name) +
                "\"\r\n\r\nx\r\n";
    }
    auto answered = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: files\r\n"
                                         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n",
                                         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n" + body + "--b--\r\n"));
    // Has to come before the forward, which needs the attachment files on disk to carry them over.
    env.download_attachments(answered);
    env.write([&](os::Transaction& t) {
        auto d = env.create(t, composer_type::forward, env.folders["INBOX"], answered);
        fs::path folder = CVTPathUtility::message_folder(*d, false);
        std::set<std::string> paths;
        // All seven must arrive, including the one named only by dots and both of the same name;
        // the body part is not counted. ASSERT is possible here because the lambda returns
        // nothing.
        ASSERT_EQ(d->attachments().size(), 7u);
        for (auto& a : d->attachments()) {
            std::string name = a->name().value_or("");
            EXPECT_FALSE(name.empty() || name.starts_with(".") || name.find_first_of("/\\") != std::string::npos) << name;
            fs::path path = CVTPathUtility::attachment_path(*a);
            // The file lies exactly two levels below the message folder, with one directory in
            // between.
            EXPECT_EQ(path.parent_path().parent_path(), folder) << name;
            EXPECT_TRUE(fs::is_regular_file(path)) << name;
            // Only whole paths must differ; two attachments may keep the same name in different
            // directories.
            EXPECT_TRUE(paths.insert(path.string()).second) << name;
        }
    });
}

}  // namespace
}  // namespace vantor::test
