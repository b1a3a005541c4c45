// A 50-message thread rendered to its reader page from the store: the page as the reader first shows it (the
// first and newest two messages, the middle hidden), first and again, and the 47 hidden message blocks as an
// expanded thread gets them, each beside a plain baseline that concatenates the same messages' HTML into the
// same template and writes the file directly, without sanitising, escaping or reading records; the first render
// beside that page when it also parses its bodies, the one step no page of mail can leave out.
//   bench_reader_render [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "BenchStore.h"
#include "BenchSupport.h"
#include "ReaderBenchPages.h"
#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/Services.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/CVTThreadMacWebDetailDataOperation.h"
#include "Reader/Render/SanitizedBodyCache.h"
#include "Reader/Render/TemplateFill.h"
#include "Reader/Render/ThreadExpansion.h"
#include "Store/Model/CVTAddress.h"
#include "TempHome.h"

using namespace vantor;

namespace {
constexpr int thread_length = 50;
}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    test::TempHome home;
    ScopedServices services;
    CVTConfig::shared().reset();
    CVTConfig::shared().create_folder_tree(app_support_folder_name);
    bench::BenchStore store(std::filesystem::path(*CVTConfig::shared().app_data_path) / "reader.sqlite");
    store.add_messages(thread_length, 0, thread_length);
    auto [thread, messages] = store.store->perform_and_wait([&](os::Transaction& t) {
        auto folder = t.fetch_existing<CVTFolder>(store.inbox);
        auto thread = t.fetch_existing<CVTThread>(
            t.fetch_one<CVTThread>(os::fetch_of<CVTThread>())->object_id());
        auto sender = t.create<CVTAddress>();
        sender->set_fullName("Ann Example");
        sender->set_mail("ann@example.com");
        int n = 0;
        for (auto& m : CVTThreadUtility::messages_for_folder(*thread, folder)) {
            m->set_html(bench::newsletter_html(n++));
            m->set_from(sender);
        }
        return std::pair{thread->object_id(), n};
    });
    std::printf("reader page of a %d-message thread (%d stored), %d rounds\n", thread_length, messages, rounds);

    auto render_folder = std::filesystem::path(*CVTConfig::shared().app_render_path);
    auto& manager = CVTHtmlManager::shared();
    auto block = manager.template_html(html_template_kind::message);

    CVTThreadMacWebDetailDataOperation op;
    op.threads = {thread};
    op.current_folder = store.inbox;
    auto render = [&] {
        store.store->perform_and_wait([&](os::Transaction& t) {
            auto result = op.create_html(t);
            if (!result.url()) std::fprintf(stderr, "render failed\n");
            return 0;
        });
    };
    // A page reads its script and style sheet back until their last change is two seconds old; later renders
    // find them checked. Every figure is taken after those seconds, so all rounds take the same path.
    render();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto shown_html = bench::newsletters({0, thread_length - 2, thread_length - 1});
    auto plain_page = [&] { bench::write_plain_page(render_folder / "plain.html", shown_html); };
    auto& cache = SanitizedBodyCache::shared();
    auto first_render = [&] {
        cache.clear();
        render();
    };
    // A first render sanitises every body it shows, so its baseline parses them too; beside the page that neither
    // parses nor sanitises it is shown for what it explains, held to no ratio.
    auto page = bench::compare(rounds, first_render,
                               [&] { bench::write_parsed_plain_page(render_folder / "plain.html", shown_html); });
    bench::print("thread page, first render (3 shown)", 1, page);
    std::printf("  page render %.2f ms (goal under 50 ms) %s\n", page.subject * 1e3, page.subject < 0.05 ? "ok" : "OVER");
    auto unparsed = bench::compare(rounds, first_render, plain_page);
    bench::print("  beside a page that parses nothing", 1, unparsed);
    auto again = bench::compare(rounds, render, plain_page);
    bench::print("thread page, rendered again", 1, again, 5);

    // The hidden middle as an expansion renders it, a chunk of bodies parsed side by side at a time; the page
    // takes the chunks in through its script, so neither side writes a file.
    constexpr int hidden = thread_length - 3;
    std::vector<int> hidden_numbers;
    for (int n = 1; n <= hidden; ++n) hidden_numbers.push_back(n);
    auto hidden_html = bench::newsletters(hidden_numbers);
    auto expand_template = manager.template_html(html_template_kind::table_expand);
    std::string kept;  // the last round's output, so no side's work is optimised away
    auto expanded = bench::compare(
        rounds,
        [&] {
            cache.clear();
            kept = store.store->perform_and_wait([&](os::Transaction& t) {
                auto record = t.fetch_existing<CVTThread>(thread);
                auto folder = t.fetch_existing<CVTFolder>(store.inbox);
                auto page_folder = render_folder / "expanded";
                std::filesystem::create_directories(page_folder);
                std::string html;
                for (auto& chunk : expand_chunks(CVTThreadUtility::messages_for_folder(*record, folder), page_folder, 0))
                    html += chunk;
                return html;
            });
        },
        [&] {
            std::string html;
            for (std::size_t start = 0; start < hidden_html.size(); start += k_expand_chunk_size) {
                std::string blocks;
                for (auto n = start; n < std::min(start + k_expand_chunk_size, hidden_html.size()); ++n)
                    blocks += block + hidden_html[n];
                html += fill_template(expand_template, {{"#TABLE_CONTENTX_HIDDEN#", blocks}});
            }
            kept = std::move(html);
        });
    bench::print("47 hidden message blocks, expanded", hidden, expanded);
    CVTConfig::shared().reset();
    return 0;
}
