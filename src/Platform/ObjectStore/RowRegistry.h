#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vantor::os {

struct TableDescription;
class ManagedObject;

// A context's records by table and row. Rows of a table are handed out in order, so the records are kept in
// blocks of consecutive rows: the look-ups a transaction makes, mostly of rows it has just made, stay within
// a few blocks that are in cache, where one entry per row in a hash table would miss it every time.
class RowRegistry {
public:
    struct Entry {
        std::shared_ptr<ManagedObject> strong;  // transactions hold their records until they end
        std::weak_ptr<ManagedObject> weak;
    };

    // The row's entry, or null.
    Entry* find(const TableDescription* table, std::int64_t row) {
        Block* block = block_of(table, row, false);
        if (!block) return nullptr;
        auto slot = slot_of(row);
        return (block->used >> slot) & 1u ? &block->entries[slot] : nullptr;
    }

    // The row's entry, made empty when there was none.
    Entry& put(const TableDescription* table, std::int64_t row) {
        Block* block = block_of(table, row, true);
        auto slot = slot_of(row);
        if (!((block->used >> slot) & 1u)) {
            block->used |= std::uint32_t{1} << slot;
            ++size_;
        }
        return block->entries[slot];
    }

    void erase(const TableDescription* table, std::int64_t row) {
        Block* block = block_of(table, row, false);
        if (!block) return;
        auto slot = slot_of(row);
        if (!((block->used >> slot) & 1u)) return;
        block->entries[slot] = Entry{};
        block->used &= ~(std::uint32_t{1} << slot);
        --size_;
        if (block->used == 0) {
            blocks_.erase(Key{table, block_number(row)});
            last_ = nullptr;
        }
    }

    // Drops the entries for which drop(table, row, entry) is true.
    template <class Drop>
    void erase_if(Drop&& drop) {
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            auto& block = *it->second;
            for (auto used = block.used; used; used &= used - 1) {
                auto slot = static_cast<unsigned>(std::countr_zero(used));
                std::int64_t row = it->first.block * block_size + slot;
                if (drop(*it->first.table, row, block.entries[slot])) {
                    block.entries[slot] = Entry{};
                    block.used &= ~(std::uint32_t{1} << slot);
                    --size_;
                }
            }
            if (block.used == 0) {
                if (last_ == &block) last_ = nullptr;
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void clear() {
        blocks_.clear();
        last_ = nullptr;
        size_ = 0;
    }
    std::size_t size() const { return size_; }

private:
    static constexpr std::int64_t block_size = 32;  // one bit each in Block::used
    struct Block {
        std::array<Entry, block_size> entries;
        std::uint32_t used = 0;
    };
    struct Key {
        const TableDescription* table;
        std::int64_t block;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            std::uint64_t x = reinterpret_cast<std::uintptr_t>(k.table) * 31 + static_cast<std::uint64_t>(k.block);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdULL;
            x ^= x >> 33;
            return static_cast<std::size_t>(x);
        }
    };

    // Shifts rather than division: row ids below zero (never handed out) still land somewhere sound.
    static constexpr int block_bits = 5;
    static_assert(block_size == std::int64_t{1} << block_bits);
    static std::int64_t block_number(std::int64_t row) { return row >> block_bits; }
    static unsigned slot_of(std::int64_t row) { return static_cast<unsigned>(row & (block_size - 1)); }

    Block* block_of(const TableDescription* table, std::int64_t row, bool make) {
        std::int64_t number = block_number(row);
        if (last_ && last_table_ == table && last_block_ == number) return last_;
        auto it = blocks_.find(Key{table, number});
        if (it == blocks_.end()) {
            if (!make) return nullptr;
            it = blocks_.emplace(Key{table, number}, std::make_unique<Block>()).first;
        }
        last_ = it->second.get();
        last_table_ = table;
        last_block_ = number;
        return last_;
    }

    std::unordered_map<Key, std::unique_ptr<Block>, KeyHash> blocks_;
    Block* last_ = nullptr;  // the block looked up last: runs of look-ups within one block skip the hash
    const TableDescription* last_table_ = nullptr;
    std::int64_t last_block_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vantor::os
