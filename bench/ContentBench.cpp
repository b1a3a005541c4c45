// Parse and store Gmail "full" messages the way a refresh does: JSON text from the Gmail-compatible test
// server, cloned with fresh ids into a realistic mix (plain, HTML, multipart with attachments, long
// threads), read from a batch's replies into typed resources and stored a batch per transaction. The
// baseline parses the same texts with plain nlohmann::json and inserts the rows the store wrote for each
// batch with plain SQLite prepared statements. Also prints messages per second and the growth of resident
// memory per message.
//   bench_content [messages] [batch]
//   bench_content once [messages] [batch]: only parses and stores, once (for profilers)
#include <httplib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchStore.h"
#include "BenchSupport.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Config/CVTConfig.h"
#include "GmailTestServer.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/VantorModel.h"
#include "Sync/Support/SuccessesOfType.h"
#include "TempHome.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

std::string message_text(int kind) {
    std::string head = "From: Sender <sender@example.com>\r\nTo: me@vantor.test, \"Doe, John\" <john@example.com>\r\n"
                       "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nSubject: Template " + std::to_string(kind) + "\r\n"
                       "Message-ID: <template@example.com>\r\n";
    std::string para;
    for (int i = 0; i < 12; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod. ";
    switch (kind) {
        case 0:  // plain
            return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + para + "\r\n" + para + "\r\n";
        case 1: {  // newsletter: plain and a larger HTML
            std::string html = "<html><body><table>";
            for (int i = 0; i < 20; ++i) html += "<tr><td style=\"padding:4px\"><a href=\"https://example.com/" +
                                                  std::to_string(i) + "\">" + para.substr(0, 120) + "</a></td></tr>";
            html += "</table></body></html>";
            return head + "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
                          "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + para + "\r\n"
                          "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--a--\r\n";
        }
        case 2:  // attachments and an inline image
            return head + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
                          "--m\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
                          "--r\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<p>caf\xe9 <img src=\"cid:logo\"></p>\r\n"
                          "--r\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n\r\nPNGDATA\r\n--r--\r\n"
                          "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"Report.pdf\"\r\n\r\n%PDF-1.4 data\r\n"
                          "--m\r\nContent-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\r\n"
                          "Content-Disposition: attachment; filename=\"Figures.xlsx\"\r\n\r\nPK data\r\n--m--\r\n";
        default:  // a reply in a long thread, quoting the earlier text
            return head + "In-Reply-To: <parent@example.com>\r\nReferences: <root@example.com> <parent@example.com>\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nThanks!\r\n\r\n> " + para + "\r\n> " + para + "\r\n";
    }
}

char hex_digit(int v) { return "0123456789abcdef"[v & 15]; }
std::string hex(std::uint64_t v) {
    std::string s;
    do {
        s.insert(s.begin(), hex_digit(static_cast<int>(v & 15)));
        v >>= 4;
    } while (v);
    return s;
}

// The mix: 40 % plain, 30 % newsletters, 15 % attachments, 15 % replies in threads of 20. A new Mix makes
// the same texts again, so each run (and the baseline) gets the very same messages.
class Mix {
public:
    explicit Mix(const std::vector<json>& templates) : templates_(templates) {}

    std::vector<std::string> batch(int first, int count) {
        std::vector<std::string> texts;
        for (int i = first; i < first + count; ++i) {
            int r = static_cast<int>(random_() % 100);
            int kind = r < 40 ? 0 : r < 70 ? 1 : r < 85 ? 2 : 3;
            json m = templates_[static_cast<std::size_t>(kind)];
            std::uint64_t id = 0x18d0000000000000ULL + static_cast<std::uint64_t>(i);
            std::uint64_t thread;
            if (kind == 3) {
                if (replies_in_thread_ >= 20) {
                    reply_thread_ = ++next_thread_;
                    replies_in_thread_ = 0;
                }
                ++replies_in_thread_;
                thread = reply_thread_;
            } else {
                thread = ++next_thread_;
            }
            m["id"] = hex(id);
            m["threadId"] = hex(thread);
            m["historyId"] = std::to_string(1000 + i);
            m["internalDate"] = std::to_string(1700000000000LL + i * 1000LL);
            m["labelIds"] = i % 3 ? json{"INBOX", "UNREAD", "CATEGORY_PERSONAL"} : json{"INBOX", "IMPORTANT"};
            for (auto& h : m["payload"]["headers"]) {
                std::string name = h["name"];
                if (name == "Message-ID") h["value"] = "<m" + std::to_string(i) + "@example.com>";
                if (name == "From") h["value"] = "Sender " + std::to_string(i % 200) + " <s" + std::to_string(i % 200) + "@example.com>";
                if (name == "References" || name == "In-Reply-To")
                    h["value"] = "<m" + std::to_string(std::max(0, i - 1)) + "@example.com>";
            }
            texts.push_back(m.dump());
        }
        return texts;
    }

private:
    const std::vector<json>& templates_;
    std::mt19937 random_{7};
    std::uint64_t next_thread_ = 0x18c0000000000000ULL;
    std::uint64_t reply_thread_ = 0;
    int replies_in_thread_ = 20;
};

struct Run {
    double seconds = 0;  // parsing and storing only
    int stored = 0, failed = 0;
};

// One run into a fresh copy of the empty store. With rows, the rows each batch added are kept for the baseline.
Run store_messages(const std::filesystem::path& file, const std::vector<json>& templates, int total, int batch,
                   std::vector<bench::TableRows>* rows = nullptr) {
    auto store = os::ObjectStore::open({file, vantor_model(), vantor_migrations()});
    auto owner = store->perform_and_wait([](os::Transaction& t) { return t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>())->object_id(); });
    bench::TableRows before;
    if (rows) before = bench::read_rows(file);
    Mix mix(templates);
    Run run;
    for (int first = 0; first < total; first += batch) {
        auto texts = mix.batch(first, std::min(batch, total - first));
        run.seconds += bench::seconds_of([&] {
            store->perform_and_wait([&](os::Transaction& t) {
                auto account = t.fetch_existing<CVTAccount>(owner);
                // As a refresh gets them: the replies of one batch call, read together, then stored.
                BatchResult replies;
                for (std::size_t i = 0; i < texts.size(); ++i) replies.successes.emplace(std::to_string(i), BatchReply(std::move(texts[i])));
                auto messages = successes_of_type<gmail::Message>({replies});
                run.failed += static_cast<int>(texts.size() - messages.size());
                for (auto& message : messages) {
                    if (CVTMessageUtility::create_or_update_message(message, account, nullptr, t)) ++run.stored;
                    else ++run.failed;
                }
            });
        });
        if (rows) {
            auto after = bench::read_rows(file);
            rows->push_back(bench::new_rows(before, after));
            before = std::move(after);
        }
    }
    store->close();
    return run;
}

// The baseline: the same texts parsed with plain nlohmann::json, each batch's rows inserted in one transaction.
double plain_messages(const std::filesystem::path& file, const std::vector<json>& templates, int total, int batch,
                      const std::vector<bench::TableRows>& rows) {
    sqlite3* db = bench::plain_open(file);
    Mix mix(templates);
    double seconds = 0;
    std::size_t parts = 0;
    for (int first = 0, index = 0; first < total; first += batch, ++index) {
        auto texts = mix.batch(first, std::min(batch, total - first));
        seconds += bench::seconds_of([&] {
            for (auto& text : texts) parts += json::parse(text)["payload"].size();
            bench::plain_insert(db, rows[static_cast<std::size_t>(index)]);
        });
    }
    sqlite3_close(db);
    if (parts == 0) std::fprintf(stderr, "the baseline parsed nothing\n");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const bool once = argc > 1 && std::string(argv[1]) == "once";
    if (once) {
        --argc;
        ++argv;
    }
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 100;

    test::TempHome home;
    CVTConfig::shared().reset();
    CVTConfig::shared().create_folder_tree(app_support_folder_name);

    // Templates as the test server answers them in format "full".
    testpeer::ServerOptions options;
    options.quota_enabled = false;
    testpeer::GmailTestServer server(options);
    server.add_account("me@vantor.test");
    server.start();
    std::vector<json> templates;
    {
        httplib::Client client("127.0.0.1", server.port());
        httplib::Headers headers{{"Authorization", "Bearer " + server.issue_token("me@vantor.test")}};
        for (int kind = 0; kind < 4; ++kind) {
            testpeer::NewMessage m;
            m.rfc822 = message_text(kind);
            auto id = server.add_message("me@vantor.test", m).id;
            auto reply = client.Get(("/gmail/v1/users/me/messages/" + id + "?format=full").c_str(), headers);
            if (!reply || reply->status != 200) {
                std::fprintf(stderr, "cannot read the templates from the test server\n");
                return 1;
            }
            templates.push_back(json::parse(reply->body));
        }
    }
    server.stop();

    // An empty store with the account and its labels; every run starts from a copy of it.
    auto folder = std::filesystem::path(*CVTConfig::shared().app_data_path);
    auto empty = folder / "empty.sqlite";
    {
        auto store = os::ObjectStore::open({empty, vantor_model(), vantor_migrations()});
        store->perform_and_wait([](os::Transaction& t) {
            auto a = t.create<CVTAccount>();
            a->set_mail("me@vantor.test");
            a->set_accountType(2);
            a->set_accountState(1);
            const std::pair<const char*, int> labels[] = {{"INBOX", 1}, {"UNREAD", 7}, {"STARRED", 2}, {"IMPORTANT", 8},
                                                          {"CATEGORY_PERSONAL", 300}, {"SENT", 3}};
            for (auto& [label, type] : labels) {
                auto f = t.create<CVTFolder>();
                f->set_account(a);
                f->set_folderType(static_cast<std::int16_t>(type));
                f->set_gmailLabelId(std::string(label));
                f->set_path(std::string(label));
            }
        });
        store->close();
    }
    auto fresh = [&](const std::string& name) {
        auto file = folder / name;
        for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        std::filesystem::copy_file(empty, file);
        return file;
    };

    if (once) {
        Run run = store_messages(fresh("subject.sqlite"), templates, total, batch);
        // No baseline here: the comparison that holds across machines is the run without "once".
        std::printf("stored %d (failed %d) in %.0f ms: %.0f messages/s (for profilers; no baseline)\n", run.stored,
                    run.failed, run.seconds * 1000, run.stored / run.seconds);
        CVTConfig::shared().reset();
        return run.failed == 0 ? 0 : 1;
    }

    // The first run alone, for the memory figures; the second keeps the rows for the baseline.
    double rss_before = bench::status_field("VmRSS:");
    Run first = store_messages(fresh("subject.sqlite"), templates, total, batch);
    double rss_after = bench::status_field("VmRSS:");
    double peak = static_cast<double>(bench::peak_rss_kib());
    std::vector<bench::TableRows> rows;
    store_messages(fresh("subject.sqlite"), templates, total, batch, &rows);
    std::size_t row_count = 0;
    for (auto& batch_rows : rows) {
        for (auto& [table, list] : batch_rows) row_count += list.size();
    }

    std::vector<double> subject, baseline;
    bool complete = first.failed == 0 && first.stored == total;
    for (int round = 0; round < 3; ++round) {
        Run run = store_messages(fresh("subject.sqlite"), templates, total, batch);
        complete = complete && run.failed == 0 && run.stored == total;
        subject.push_back(run.seconds);
        baseline.push_back(plain_messages(fresh("plain.sqlite"), templates, total, batch, rows));
    }
    bench::Comparison c{bench::median(subject), bench::median(baseline)};
    bench::print("parse + store " + std::to_string(total) + " messages (" + std::to_string(row_count / std::max(total, 1)) +
                     " rows each)",
                 total, c, 3.0);
    std::printf("stored %d (failed %d) in batches of %d: %.0f messages/s (runs: %.0f, %.0f, %.0f)\n", first.stored,
                first.failed, batch, total / c.subject, total / subject[0], total / subject[1], total / subject[2]);
    std::printf("resident memory: %.0f KB before, %.0f KB after, peak %.0f KB: %.2f KB per message (peak-based %.2f KB)\n",
                rss_before, rss_after, peak, (rss_after - rss_before) / std::max(first.stored, 1),
                (peak - rss_before) / std::max(first.stored, 1));
    CVTConfig::shared().reset();
    return complete ? 0 : 1;
}
