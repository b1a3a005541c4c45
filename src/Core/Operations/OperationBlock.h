#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantor {

// A block an operation may be given, kept behind one pointer: most operations are given none of their four,
// and four empty std::functions would make every operation 96 bytes larger, which a long chain of small
// steps pays in memory traffic on each.
template <class Signature>
class OperationBlock;

template <class... Args>
class OperationBlock<void(Args...)> {
public:
    using Function = std::function<void(Args...)>;

    OperationBlock() = default;
    OperationBlock(std::nullptr_t) {}
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, OperationBlock> &&
                 !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> && std::is_constructible_v<Function, F>)
    OperationBlock(F&& block) {
        set(Function(std::forward<F>(block)));
    }
    OperationBlock(OperationBlock&&) noexcept = default;
    OperationBlock& operator=(OperationBlock&&) noexcept = default;
    OperationBlock(const OperationBlock& other)
        : function_(other.function_ ? std::make_unique<Function>(*other.function_) : nullptr) {}
    OperationBlock& operator=(const OperationBlock& other) {
        if (this != &other) function_ = other.function_ ? std::make_unique<Function>(*other.function_) : nullptr;
        return *this;
    }

    OperationBlock& operator=(std::nullptr_t) {
        function_.reset();
        return *this;
    }
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, OperationBlock> &&
                 !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> && std::is_constructible_v<Function, F>)
    OperationBlock& operator=(F&& block) {
        set(Function(std::forward<F>(block)));
        return *this;
    }

    explicit operator bool() const { return function_ != nullptr; }
    void operator()(Args... args) const { (*function_)(std::forward<Args>(args)...); }

private:
    void set(Function block) {
        if (block) {
            function_ = std::make_unique<Function>(std::move(block));
        } else {
            function_.reset();
        }
    }

    std::unique_ptr<Function> function_;
};

}  // namespace vantor
