#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vantor {

// A list whose first item lives inline: an operation in a chain has one dependency and one dependent, and
// keeping that one out of the heap saves an allocation and a free per link. The rest sit behind one pointer
// so an empty or single list stays small.
template <class T>
class InlineFirstList {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const T& front() const { return first_; }

    InlineFirstList() = default;
    InlineFirstList(InlineFirstList&& other) noexcept
        : first_(std::move(other.first_)), rest_(std::move(other.rest_)), size_(std::exchange(other.size_, 0)) {
        other.first_ = T();
    }
    InlineFirstList& operator=(InlineFirstList&& other) noexcept {
        first_ = std::exchange(other.first_, T());
        rest_ = std::move(other.rest_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    void push_back(T value) {
        if (size_ == 0) {
            first_ = std::move(value);
        } else {
            if (!rest_) rest_ = std::make_unique<std::vector<T>>();
            rest_->push_back(std::move(value));
        }
        ++size_;
    }

    template <class F>
    void for_each(F&& f) const {
        if (size_ == 0) return;
        f(first_);
        if (rest_) {
            for (const auto& item : *rest_) f(item);
        }
    }

    template <class F>
    void for_each(F&& f) {
        if (size_ == 0) return;
        f(first_);
        if (rest_) {
            for (auto& item : *rest_) f(item);
        }
    }

    template <class F>
    bool all_of(F&& f) const {
        if (size_ == 0) return true;
        return f(first_) && (!rest_ || std::all_of(rest_->begin(), rest_->end(), f));
    }

    // Removes every item equal to value, keeping the order of the rest.
    void erase(const T& value) {
        auto items = take();
        for (auto& item : items) {
            if (!(item == value)) push_back(std::move(item));
        }
    }

    std::vector<T> to_vector() const {
        std::vector<T> items;
        items.reserve(size_);
        for_each([&](const T& item) { items.push_back(item); });
        return items;
    }

    // Empties the list and hands its items over in order.
    std::vector<T> take() {
        std::vector<T> items;
        if (size_ == 0) return items;
        items.reserve(size_);
        items.push_back(std::exchange(first_, T()));
        if (rest_) {
            for (auto& item : *rest_) items.push_back(std::move(item));
        }
        rest_.reset();
        size_ = 0;
        return items;
    }

    // Empties the list, calling f on each item moved out; no allocation for a single item.
    template <class F>
    void drain(F&& f) {
        if (size_ == 0) return;
        T first = std::exchange(first_, T());
        auto rest = std::move(rest_);
        size_ = 0;
        f(std::move(first));
        if (rest) {
            for (auto& item : *rest) f(std::move(item));
        }
    }

private:
    T first_{};
    std::unique_ptr<std::vector<T>> rest_;
    std::size_t size_ = 0;
};

}  // namespace vantor
