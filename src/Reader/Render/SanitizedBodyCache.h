// Sanitised mail bodies kept for the next render of the same text. A thread shown again, rendered again because
// a message joined it or the appearance changed, or expanded after its first page, does not parse its unchanged
// bodies again: the parse is most of a page's render. Entries are found by the source text and the options,
// compared in full, so two texts never share one; the cache holds a budget of bytes and lets the least
// recently used go first. Safe from any thread.
#pragma once
#include <cstddef>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Content/Html/HtmlSanitizer.h"

namespace vantor {

class SanitizedBodyCache {
public:
    static constexpr std::size_t k_default_budget = 4 * 1024 * 1024;

    explicit SanitizedBodyCache(std::size_t budget = k_default_budget);
    static SanitizedBodyCache& shared();

    // The kept body of this source and options, if any; it becomes the most recently used.
    std::optional<std::string> find(std::string_view html, const SanitizeOptions& options);
    // Keeps a body sanitised from this source; one bigger than an eighth of the budget is not kept, so a
    // single large mail does not push out every other. Never throws: a body not kept is parsed again.
    void keep(std::string_view html, const SanitizeOptions& options, const std::string& body) noexcept;
    // From the cache, or sanitised now (outside the lock) and kept when it succeeds.
    std::expected<std::string, SanitizeError> sanitize(std::string_view html, const SanitizeOptions& options);

    void clear();
    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::size_t hash;
        unsigned flags;
        std::string source;
        // Shared, so a hit copies the text after the lock is let go.
        std::shared_ptr<const std::string> body;
        std::size_t cost() const;
    };
    using Entries = std::list<Entry>;
    Entries::iterator locate(std::size_t hash, unsigned flags, std::string_view html);
    void drop(Entries::iterator entry);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    Entries entries_;  // the most recently used first
    std::unordered_multimap<std::size_t, Entries::iterator> index_;
};

}  // namespace vantor
