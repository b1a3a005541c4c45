#pragma once
#include <vector>

#include "Platform/Google/BatchResult.h"

namespace vantor {

// One success read as a resource: straight from its text when the resource has a text reader (messages and
// threads, the bulk of a synchronisation), from its JSON document otherwise.
template <class Resource>
auto read_success(const BatchReply& reply) {
    if constexpr (requires { Resource::from_text(reply.text()); }) return Resource::from_text(reply.text());
    else return Resource::from_json(reply.json());
}

// The resources of one Gmail class (gmail::Thread, gmail::Message) among the successes of batch results:
// each batch result adds all its successes, in the order of its map, when every one of them reads as that
// class, and nothing otherwise.
template <class Resource>
std::vector<Resource> successes_of_type(const std::vector<BatchResult>& results) {
    std::vector<Resource> out;
    for (const auto& result : results) {
        std::vector<Resource> batch;
        bool all_of_type = true;
        for (const auto& [id, reply] : result.successes) {
            auto parsed = read_success<Resource>(reply);
            if (!parsed) {
                all_of_type = false;
                break;
            }
            batch.push_back(std::move(*parsed));
        }
        if (all_of_type) out.insert(out.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
    return out;
}

}  // namespace vantor
