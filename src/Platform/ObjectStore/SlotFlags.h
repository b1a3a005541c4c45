#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantor::os {

// One flag per column of a record (changed, or waiting to be written). Records have a few dozen columns, so
// the flags live inside the record; only a table wider than that puts them on the heap.
class SlotFlags {
public:
    // Makes size flags, all clear.
    void reset(std::size_t size) {
        size_ = size;
        std::size_t words = word_count();
        if (words > inline_words) {
            heap_ = std::make_unique<std::uint64_t[]>(words);
        } else {
            heap_.reset();
            inline_ = {};
        }
    }
    void clear() { std::fill_n(data(), word_count(), std::uint64_t{0}); }
    std::size_t size() const { return size_; }
    bool test(std::size_t i) const { return i < size_ && (data()[i / 64] >> (i % 64)) & 1u; }
    void set(std::size_t i) { data()[i / 64] |= std::uint64_t{1} << (i % 64); }

private:
    static constexpr std::size_t inline_words = 2;
    std::size_t word_count() const { return (size_ + 63) / 64; }
    std::uint64_t* data() { return heap_ ? heap_.get() : inline_.data(); }
    const std::uint64_t* data() const { return heap_ ? heap_.get() : inline_.data(); }

    std::size_t size_ = 0;
    std::array<std::uint64_t, inline_words> inline_{};
    std::unique_ptr<std::uint64_t[]> heap_;
};

}  // namespace vantor::os
