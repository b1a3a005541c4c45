#pragma once
// A store with one account at the Gmail test server, whose threads are served, stored as the client stores
// them and rendered to pages in the configuration's render folder; helpers read the pages back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../Content/ContentTestEnvironment.h"
#include "Core/Config/CVTConfig.h"
#include "HtmlInertness.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTThreadMacWebDetailDataOperation.h"
#include "ResultOf.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor::test {

inline std::string page_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// One message of a served thread: its subject's number, its HTML (plain text when empty), extra MIME parts.
struct ThreadMessage {
    std::string html;
    std::string text = "plain body";
    std::string extra_parts;  // whole MIME parts, each starting with "--b\r\n"
    std::string subject_suffix;
    std::vector<std::string> labels;  // empty: the thread's labels
};

struct ReaderRenderEnvironment : ContentTestEnvironment {
    // The thread of the messages, oldest first, served with the given labels and stored; its record.
    os::ObjectID stored_thread(const std::string& subject, const std::vector<ThreadMessage>& messages,
                               std::vector<std::string> labels = {"INBOX"}) {
        std::string thread_id;
        std::string root_id = "<root-" + std::to_string(++threads_made_) + "@example.com>";
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const auto& m = messages[i];
            std::string headers = "From: Ann Example <ann@example.com>\r\nTo: me@vantor.test\r\n";
            headers += "Date: Tue, 14 Nov 2023 " + two_digits(i / 60) + ":" + two_digits(i % 60) + ":00 +0000\r\n";
            headers += "Subject: " + std::string(i ? "Re: " : "") + subject + m.subject_suffix + "\r\n";
            headers += i ? "In-Reply-To: " + root_id + "\r\nReferences: " + root_id + "\r\n" : "Message-ID: " + root_id + "\r\n";
            headers += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
            std::string body = "--b\r\n";
            if (m.html.empty()) body += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + m.text + "\r\n";
            else body += "Content-Type: text/html; charset=utf-8\r\n\r\n" + m.html + "\r\n";
            body += m.extra_parts + "--b--\r\n";
            testpeer::NewMessage message;
            message.rfc822 = headers + body;
            message.label_ids = m.labels.empty() ? labels : m.labels;
            message.thread_id = thread_id;
            message.internal_date_ms = 1699999000000 + static_cast<std::int64_t>(i) * 60000;
            auto added = content_peer().add_message(content_mail, message);
            auto json = peer_message_json(added.id);
            thread_id = json.value("threadId", "");
            stored(parsed(json));
        }
        return write([&](os::Transaction& t) {
            auto account = t.fetch_existing<CVTAccount>(owner);
            return CVTThreadUtility::find_thread(*account, thread_id, t)->object_id();
        });
    }

    // Renders the selection as the reader would and answers its result.
    CVTRenderResult rendered(std::vector<os::ObjectID> threads, std::optional<std::string> folder = "INBOX",
                             int remote_images = 0, bool inbox_vantor = false) {
        auto op = std::make_shared<CVTThreadMacWebDetailDataOperation>();
        op->threads = std::move(threads);
        if (folder) op->current_folder = folders.at(*folder);
        op->load_remote_images = remote_images;
        op->inbox_vantor = inbox_vantor;
        run({op}, std::chrono::seconds(60));
        auto result = result_of<CVTRenderResult>(*op);
        EXPECT_TRUE(result.has_value());
        return result ? *result : CVTRenderResult::of_error(CVTError(render_error::missing_render_url));
    }

    // The page of a result that must have one.
    std::string page(const CVTRenderResult& result) {
        EXPECT_TRUE(result.url()) << (result.error() ? result.error()->localized_description() : "");
        return result.url() ? page_text(*result.url()) : std::string();
    }

    std::filesystem::path render_folder() const { return *CVTConfig::shared().app_render_path; }

    // Every placeholder filled: nothing of the form #NAME# is left.
    static std::vector<std::string> left_placeholders(const std::string& page) {
        std::vector<std::string> left;
        std::regex placeholder("#[A-Z][A-Z_]+#");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), placeholder); it != std::sregex_iterator(); ++it)
            left.push_back(it->str());
        return left;
    }

private:
    static std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }
    int threads_made_ = 0;
};

}  // namespace vantor::test
