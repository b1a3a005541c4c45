#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/Foundation/DispatchQueue.h"

namespace vantor {

// A dictionary that many queues share: its contents are touched only inside blocks run one at a time, in the
// order perform was called, on its own serial queue labelled "TSDict_" + name. A read-modify-write inside one
// block is atomic. There are no synchronous accessors, and a block must never wait for another block of the
// same instance.
template <class Key, class Value>
class CVTTSDictionary : public std::enable_shared_from_this<CVTTSDictionary<Key, Value>> {
    struct Private {};

public:
    using Dictionary = std::map<Key, Value>;
    // Receives the contents, or nullptr when the instance was released before the block ran.
    using Block = std::function<void(Dictionary* dict)>;

    static std::shared_ptr<CVTTSDictionary> make(std::string name) {
        return std::make_shared<CVTTSDictionary>(Private{}, std::move(name));
    }

    CVTTSDictionary(Private, std::string name) : name_(std::move(name)), queue_("TSDict_" + name_) {}
    CVTTSDictionary(const CVTTSDictionary&) = delete;
    CVTTSDictionary& operator=(const CVTTSDictionary&) = delete;

    const std::string& name() const { return name_; }
    const std::string& queue_label() const { return queue_.label(); }

    // Returns at once; the scheduled block holds the instance only weakly until it runs.
    void perform(Block block) {
        std::weak_ptr<CVTTSDictionary> weak = this->weak_from_this();
        queue_.async([weak, block = std::move(block)] {
            auto strong = weak.lock();
            block(strong ? &strong->dict_ : nullptr);
        });
    }

private:
    std::string name_;
    DispatchQueue queue_;
    Dictionary dict_;
};

}  // namespace vantor
