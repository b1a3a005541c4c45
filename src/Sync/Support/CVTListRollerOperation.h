#pragma once
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

// A page of a Gmail list as the roller reads it: the token of the next page, and how many entries it listed.
template <class Listed>
concept ListedPage = requires(const Listed& page) {
    { page.next_page_token } -> std::convertible_to<std::optional<std::string>>;
    { page.size() } -> std::convertible_to<std::uint64_t>;
};

// A step that lists one page of a Gmail list (a list request): among a page operation's children, the roller
// reads the walk's next token and the page's size from these.
template <ListedPage Listed>
class ListsPage {
public:
    virtual ~ListsPage() = default;
    // The page it listed; nothing before it finished or when it failed.
    virtual std::optional<Listed> listed_page() const = 0;
};

// Walks a Gmail list page by page. Each round builds one page operation for the current page token and runs
// it on the roller's own sub-queue (not as a child, so a page's failure reaches the roller only through
// round_done). A page whose result is a std::vector<T> adds its elements; the next page token and the
// page's item count are read from the Listed pages of the page's children (those that are ListsPage<Listed>),
// and the first child that gives both decides the round. The walk ends on the last page, on an empty page, when reached_max says so, or with
// the error of a failed page (the pages gathered so far are then dropped). The result is a std::vector<T>.
// A server that hands back the token it was just given, or that keeps handing out tokens past max_rounds,
// fails the walk: reached_max alone may never stop it (a refresh walks back by date).
template <class T, ListedPage Listed>
class CVTListRollerOperation : public CVTOperation<std::vector<T>> {
public:
    using Ptr = CVTBaseOperation::Ptr;
    // A page hands its elements back as its typed result.
    using Page = std::shared_ptr<CVTOperation<std::vector<T>>>;

    std::vector<T> progressive_results;
    std::uint64_t progressive_counter = 0;
    std::uint64_t max_results = 10;
    std::uint64_t max_gmail_fetch_results = 10;
    std::uint64_t max_chunk_size = 10;
    std::uint64_t round = 0;
    // 1000 pages of 100 threads: far more than any refresh or search walks.
    std::uint64_t max_rounds = 1000;

    void execute() override { run_round(std::nullopt); }

    // The page operation for a token (none: the first page). The base has none.
    virtual Page make_operation(const std::optional<std::string>& page_token) {
        (void)page_token;
        throw CVTError(operation_error::not_implemented);
    }
    // The token and the size a listed page gives the walk: the page's own.
    virtual std::optional<std::string> next_page_token(const Listed& page) { return page.next_page_token; }
    virtual std::optional<std::uint64_t> result_count(const Listed& page) { return page.size(); }
    virtual bool reached_max() { return progressive_counter >= max_results; }

    virtual void run_round(const std::optional<std::string>& page_token) {
        ++round;
        page_token_ = page_token;
        Page page;
        try {
            page = make_operation(page_token);
            if (!page) throw CVTError(operation_error::missing_operation);
        } catch (...) {
            this->finish(std::nullopt, error_from_exception(std::current_exception()));
            return;
        }
        std::weak_ptr<CVTBaseOperation> weak = this->shared_self();
        std::weak_ptr<CVTOperation<std::vector<T>>> weak_page = page;
        page->complete_block = [weak, weak_page](const Ptr&) {
            auto roller = std::dynamic_pointer_cast<CVTListRollerOperation>(weak.lock());
            if (auto finished = weak_page.lock(); roller && finished) roller->round_done(finished);
        };
        this->sub_queue().set_max_concurrent(1);
        this->sub_queue().add_operation(page);
    }

    // Called from the page's completion, while its children are still attached.
    virtual void round_done(const Page& page) {
        if (this->is_finished() || this->is_cancelled()) return;
        if (auto error = page->error()) {
            progressive_results.clear();
            this->finish(std::nullopt, *error);
            return;
        }
        if (auto items = page->typed_result()) {
            progressive_results.insert(progressive_results.end(), items->begin(), items->end());
        }
        for (const auto& child : page->children_ops()) {
            const auto* lists = dynamic_cast<const ListsPage<Listed>*>(child.get());
            auto listed = lists ? lists->listed_page() : std::nullopt;
            if (!listed) continue;
            auto token = next_page_token(*listed);
            if (!token) continue;
            auto count = result_count(*listed);
            if (!count) continue;
            progressive_counter += *count;
            if (*count == 0 || reached_max()) {
                finish_rounds();
            } else if (token == page_token_) {
                fail_walk(gmail_error::repeated_page_token, "the page token it was given, " + *token);
            } else if (round >= max_rounds) {
                fail_walk(gmail_error::too_many_pages, "a token after " + std::to_string(round) + " pages");
            } else {
                run_round(token);
            }
            return;
        }
        finish_rounds();
    }

    virtual void finish_rounds() { this->finish_result(progressive_results); }

private:
    void fail_walk(gmail_error error, const std::string& what) {
        log_error("list walk stopped: the server handed back " + what);
        progressive_results.clear();
        this->finish(std::nullopt, CVTError(error));
    }

    std::optional<std::string> page_token_;
};

}  // namespace vantor
