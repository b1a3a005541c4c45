#pragma once
// Records of the running write transaction found by a unique text (an address's key, a Message-ID). A
// batch of messages asks for the same few again and again (the account's own address, the parent's
// Message-ID); each query would cost more than the rest of the header. An entry is trusted only while its
// record still exists and still carries that text, and only in the transaction that found it; anything else
// is looked up again. Absence is never remembered.
#include <memory>
#include <string>
#include <unordered_map>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

template <class Record>
class LookupCache {
public:
    // KeyOf reads the record's text as the store holds it (an optional string).
    template <class KeyOf>
    std::shared_ptr<Record> find(os::Transaction& transaction, const std::string& key, KeyOf key_of) {
        if (!owned_by(transaction)) {
            // What an ended transaction found is of no use to any later one.
            records_.clear();
            owner_.reset();
            return nullptr;
        }
        auto it = records_.find(key);
        if (it == records_.end()) return nullptr;
        auto record = it->second.lock();
        if (record && !record->is_deleted() && !record->is_deleting() && key_of(*record) == key) return record;
        records_.erase(it);
        return nullptr;
    }

    void remember(os::Transaction& transaction, const std::string& key, const std::shared_ptr<Record>& record) {
        if (!record) return;
        if (!owned_by(transaction)) {
            auto owner = transaction.weak_from_this();
            if (owner.expired()) return;  // a context no one shares cannot be told apart from a later one
            records_.clear();
            owner_ = std::move(owner);
        }
        // Bounded: a long transaction must not keep every text it ever saw.
        if (records_.size() >= max_entries) records_.clear();
        records_.insert_or_assign(key, record);
    }

private:
    static constexpr std::size_t max_entries = 4096;

    // The weak reference expires with its transaction, so a later one at the same address is never taken
    // for it.
    bool owned_by(const os::Transaction& transaction) const {
        auto owner = owner_.lock();
        return owner && owner.get() == &transaction;
    }

    std::weak_ptr<os::Context> owner_;
    std::unordered_map<std::string, std::weak_ptr<Record>> records_;
};

}  // namespace vantor
