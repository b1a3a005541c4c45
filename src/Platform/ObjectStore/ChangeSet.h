#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace vantor::os {

// What one committed transaction changed, per table (named by its root entity): rows inserted, rows whose
// values or relationships changed, rows deleted.
struct ChangeSet {
    struct Rows {
        std::set<std::int64_t> inserted;
        std::set<std::int64_t> updated;
        std::set<std::int64_t> deleted;
    };
    std::map<std::string, Rows> tables;
    std::uint64_t sequence = 0;  // the commit's number; commits are numbered from 1 in order

    bool empty() const {
        for (auto& [name, rows] : tables) {
            if (!rows.inserted.empty() || !rows.updated.empty() || !rows.deleted.empty()) return false;
        }
        return true;
    }
    bool touches(const std::string& table) const {
        auto it = tables.find(table);
        return it != tables.end() &&
               (!it->second.inserted.empty() || !it->second.updated.empty() || !it->second.deleted.empty());
    }
};

}  // namespace vantor::os
