#include "Reader/Render/SanitizedBodyCache.h"

#include <functional>
#include <new>

#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// Every option changes what the sanitiser writes, so each is part of an entry's key; the size bounds decide
// whether it writes at all, so only bodies cleaned within the standard bounds are kept and found.
struct OptionsLayout {
    bool flags[4];
    std::size_t bounds[2];
};
static_assert(sizeof(SanitizeOptions) == sizeof(OptionsLayout), "a new sanitiser option belongs in flags_of");
bool standard_bounds(const SanitizeOptions& options) {
    return options.max_input == k_sanitize_max_input && options.max_output == k_sanitize_max_output;
}
unsigned flags_of(const SanitizeOptions& options) {
    return (options.allow_remote_images ? 1u : 0u) | (options.fold_quotes ? 2u : 0u) |
           (options.extract_blocks ? 4u : 0u) | (options.yield_inline_styles ? 8u : 0u);
}

std::size_t hash_of(std::string_view html) { return std::hash<std::string_view>{}(html); }

// What an entry holds beyond its two texts: the list node, the index node and the strings' own headers.
constexpr std::size_t k_entry_overhead = 160;
}  // namespace

std::size_t SanitizedBodyCache::Entry::cost() const { return source.size() + body->size() + k_entry_overhead; }

SanitizedBodyCache::SanitizedBodyCache(std::size_t budget) : budget_(budget) {}

SanitizedBodyCache& SanitizedBodyCache::shared() { return shared_object<SanitizedBodyCache>(); }

SanitizedBodyCache::Entries::iterator SanitizedBodyCache::locate(std::size_t hash, unsigned flags,
                                                                 std::string_view html) {
    auto [from, to] = index_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        auto entry = it->second;
        if (entry->flags == flags && entry->source == html) return entry;
    }
    return entries_.end();
}

void SanitizedBodyCache::drop(Entries::iterator entry) {
    auto [from, to] = index_.equal_range(entry->hash);
    for (auto it = from; it != to; ++it)
        if (it->second == entry) {
            index_.erase(it);
            break;
        }
    bytes_ -= entry->cost();
    entries_.erase(entry);
}

std::optional<std::string> SanitizedBodyCache::find(std::string_view html, const SanitizeOptions& options) {
    if (!standard_bounds(options)) return std::nullopt;
    auto hash = hash_of(html);
    std::shared_ptr<const std::string> body;
    {
        std::lock_guard lock(mutex_);
        auto entry = locate(hash, flags_of(options), html);
        if (entry == entries_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, entry);
        body = entry->body;
    }
    return *body;
}

void SanitizedBodyCache::keep(std::string_view html, const SanitizeOptions& options,
                              const std::string& body) noexcept {
    if (!standard_bounds(options) || html.size() + body.size() + k_entry_overhead > budget_ / 8) return;
    try {
        auto hash = hash_of(html);
        auto flags = flags_of(options);
        // Copied before the lock, so other renders are not held up by it.
        Entry fresh{hash, flags, std::string(html), std::make_shared<const std::string>(body)};
        std::lock_guard lock(mutex_);
        if (auto found = locate(hash, flags, html); found != entries_.end()) {
            entries_.splice(entries_.begin(), entries_, found);  // a render beside this one kept it first
            return;
        }
        entries_.push_front(std::move(fresh));
        try {
            index_.emplace(hash, entries_.begin());
        } catch (...) {
            entries_.pop_front();
            throw;
        }
        bytes_ += entries_.front().cost();
        while (bytes_ > budget_ && !entries_.empty()) drop(std::prev(entries_.end()));
    } catch (const std::bad_alloc&) {
        // Nothing is half kept: the body is parsed again when it is next shown.
    }
}

std::expected<std::string, SanitizeError> SanitizedBodyCache::sanitize(std::string_view html,
                                                                       const SanitizeOptions& options) {
    if (auto kept = find(html, options)) return std::move(*kept);
    auto body = sanitize_mail_html(html, options);
    if (body) keep(html, options, *body);
    return body;
}

void SanitizedBodyCache::clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

std::size_t SanitizedBodyCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t SanitizedBodyCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace vantor
