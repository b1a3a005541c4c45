/*
 * Checks the plain functions behind the page view, without a window or a web process. The first
 * test builds a folder with files and symbolic links and compares what each URI resolves to. The
 * others check the script text that carries an argument into a page, and the limits on JSON that
 * comes back from one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Web/JsCall.h"
#include "Platform/Web/PagePath.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(PagePath, ServesOnlyFilesInsideTheFolder) {
    test::TempDir dir;
    auto root = dir.path() / "Render";
    write(root / "vantor.html", "page");
    write(root / "A-1" / "body.html", "thread");
    write(root / "Icons" / "a b.png", "icon");
    write(dir.path() / "secret.txt", "secret");
    fs::create_directories(root / "empty");
    fs::create_symlink(dir.path() / "secret.txt", root / "outside.txt");
    fs::create_symlink(root / "vantor.html", root / "inside.html");

    struct Case {
        std::string uri;
        std::optional<fs::path> served;
    };
    // Resolved paths are compared in canonical form, so the expected ones must be too, as the
    // temporary directory may itself lie behind a link. canonical needs an existing path, hence
    // after the files are written.
    const auto canonical_root = fs::canonical(root);
    // Query and fragment are dropped, and a link that stays inside is served as its target.
    // Escapes count as what they decode to: "A-1/..%2f..%2fsecret.txt" is "A-1/../../secret.txt".
    // "A-1/%2E%2E/vantor.html" would end up inside the folder again and is still refused, so a
    // parent step is rejected as such.
    const std::vector<Case> cases = {
        {"vantorpage://page/vantor.html", canonical_root / "vantor.html"},
        {"vantorpage://page/A-1/body.html?x=1#top", canonical_root / "A-1" / "body.html"},
        {"vantorpage://page/Icons/a%20b.png", canonical_root / "Icons" / "a b.png"},
        {"vantorpage://page/inside.html", canonical_root / "vantor.html"},
        {"vantorpage://page/../secret.txt", std::nullopt},
        {"vantorpage://page/%2e%2e/secret.txt", std::nullopt},
        {"vantorpage://page/A-1/..%2f..%2fsecret.txt", std::nullopt},
        {"vantorpage://page/A-1/%2E%2E/vantor.html", std::nullopt},
        {"vantorpage://page//etc/passwd", std::nullopt},
        {"vantorpage://page/outside.txt", std::nullopt},
        {"vantorpage://page/vantor.html%00.png", std::nullopt},
        {"vantorpage://page/empty", std::nullopt},
        {"vantorpage://page/", std::nullopt},
        {"vantorpage://page/missing.html", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"vantorpage://other/vantor.html", std::nullopt},
    };
    for (const auto& c : cases) {
        auto served = resolve_page_path(root, c.uri);
        if (c.served) {
            // The error is only read when the assertion fails, which is when there is one.
            ASSERT_TRUE(served.has_value()) << c.uri << ": " << served.error();
            EXPECT_EQ(*served, *c.served) << c.uri;
        } else {
            EXPECT_FALSE(served.has_value()) << c.uri << " served " << served.value_or("");
        }
    }
    // Names with spaces and reserved characters make the round trip through the URI.
    EXPECT_EQ(page_uri("Icons/a b.png"), "vantorpage://page/Icons/a%20b.png");
    EXPECT_EQ(resolve_page_path(root, page_uri("Icons/a b.png")).value(), canonical_root / "Icons" / "a b.png");
}

TEST(JsCall, ScriptsCarryTheirArgumentAsBase64OfCompactJson) {
    EXPECT_EQ(js_call_script("cvt_spacebar", std::nullopt), "cvt_spacebar();");
    // {"a":1} in Base64.
    EXPECT_EQ(js_call_script("cvt_updated_thread", nlohmann::json{{"a", 1}}), "cvt_updated_thread('eyJhIjoxfQ==')");
    // Quotes and closing parentheses in an argument cannot leave the string literal.
    auto script = js_call_script("f", nlohmann::json{{"html", "');alert(1);//"}});
    // The argument appears only as Base64, whose alphabet has no quote, so the two quotes counted
    // below are those around the literal.
    EXPECT_EQ(script.find("alert"), std::string::npos);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\''), 2);
    // Text that is not UTF-8 cannot be serialised: the call throws before any script exists.
    EXPECT_THROW(js_call_script("f", nlohmann::json{{"x", std::string("\xff\xfe")}}), nlohmann::json::exception);
}

TEST(JsCall, PageMessagesAreBoundedInSizeAndNesting) {
    EXPECT_EQ(read_bounded_json(R"({"cvt_star":"A_1"})").value()["cvt_star"], "A_1");
    // 100 nested arrays are refused and 20, on the next line, are accepted, so the default depth
    // limit lies between them.
    EXPECT_FALSE(read_bounded_json(std::string(100, '[') + std::string(100, ']')).has_value());
    EXPECT_TRUE(read_bounded_json(std::string(20, '[') + std::string(20, ']')).has_value());
    // Valid and shallow, but 5002 bytes long against a limit of 4096: size counts even when it is
    // only white space.
    EXPECT_FALSE(read_bounded_json(std::string(5000, ' ') + "{}", 4096).has_value());
    EXPECT_FALSE(read_bounded_json("{\"a\":").has_value());
}
