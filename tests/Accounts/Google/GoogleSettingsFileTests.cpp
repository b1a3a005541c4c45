/*
 * Exercises load_google_settings, which returns either settings or an error that carries text. The
 * tests write an ini text into a temporary folder through the fixture and load that path; one
 * passes a path with no file behind it and expects the built-in defaults. The accepted file shows
 * overrides laid over those defaults, and the refused ones check that the client secret stays out
 * of the message.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Accounts/Google/GoogleSettingsFile.h"
#include "TempHome.h"

using namespace vantor;

class SettingsTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        auto file = dir_.path() / services_settings_file_name;
        // The stream is a temporary, so it is flushed and closed at the semicolon, before the
        // caller loads the path. Opening truncates, which lets the loops below reuse one file name
        // for case after case.
        std::ofstream(file) << text;
        return file;
    }
    test::TempDir dir_;
};

TEST_F(SettingsTest, DefaultsAreGooglesEndpoints) {
    auto settings = load_google_settings(dir_.path() / "absent.ini");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->gmail_batch_url(), "https://gmail.googleapis.com/batch/gmail/v1");
    EXPECT_EQ(settings->token_url, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(settings->userinfo_url, "https://www.googleapis.com/oauth2/v1/userinfo");
    EXPECT_EQ(settings->calendar_base_url, "https://www.googleapis.com/calendar/v3");
}

TEST_F(SettingsTest, FileOverridesHostsAndClientValues) {
    auto settings = load_google_settings(write(
        "[google]\ngmail_base_url=http://127.0.0.1:9999/\ntoken_url=http://localhost:9999/token\n"
        "client_id=abc.apps\nclient_secret=s3cret\n"));
    ASSERT_TRUE(settings) << settings.error().text();
    // The file gives this URL with a trailing slash and the loader drops it; otherwise the batch
    // URL would hold a double slash.
    EXPECT_EQ(settings->gmail_base_url, "http://127.0.0.1:9999");
    EXPECT_EQ(settings->gmail_batch_url(), "http://127.0.0.1:9999/batch/gmail/v1");
    EXPECT_EQ(settings->token_url, "http://localhost:9999/token");
    EXPECT_EQ(settings->client_id, "abc.apps");
    EXPECT_EQ(settings->client_secret, "s3cret");
    EXPECT_EQ(settings->authorization_url, "https://accounts.google.com/o/oauth2/v2/auth");
}

TEST_F(SettingsTest, RefusesHostsThatWouldCarryTokensInTheClear) {
    // In order: plain http to a host that is not loopback, a scheme other than http, a batch path
    // without its leading slash, and an unclosed section header.
    for (std::string text : {"[google]\nclient_secret=s3cret\ntoken_url=http://tokens.example/token\n",
                             "[google]\nclient_secret=s3cret\ngmail_base_url=ftp://x\n",
                             "[google]\nclient_secret=s3cret\ngmail_batch_path=batch\n", "client_secret=s3cret\n["}) {
        auto settings = load_google_settings(write(text));
        ASSERT_FALSE(settings) << text;
        // The error names the key, never a value: the file may hold the secret.
        EXPECT_EQ(settings.error().text().find("s3cret"), std::string::npos);
    }
}

TEST_F(SettingsTest, AMalformedLineIsNamedByItsNumberNeverByItsText) {
    struct Case {
        std::string text;
        std::string where;
    } cases[] = {
        {"[google]\nclient_id=abc\nclient_secret s3cret\n", "services.ini line 3 "},
        {"# services\n\n[google]\r\nclient_secret: s3cret\r\n", "services.ini line 4 "},
        {"client_secret=s3cret\n[google]\n", "services.ini line 1 "},
        {"[google\nclient_secret=s3cret\n", "services.ini line 1 "},
        {"[google]\nclient_id=abc\nclient_secret=s3cret\xff\n", "services.ini line 3 is not UTF-8 text"},
        {"[google]\n# caf\xe9\nclient_secret=s3cret\n", "services.ini line 2 is not UTF-8 text"},
        {"[google]\nclient_id=abc\n client_secret = s3cret\\q\n", "services.ini line 3 has a value that cannot be read"},
    };
    for (const auto& c : cases) {
        auto settings = load_google_settings(write(c.text));
        ASSERT_FALSE(settings) << c.text;
        const auto& text = settings.error().text();
        EXPECT_NE(text.find(c.where), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
}

