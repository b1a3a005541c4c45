/*
 * Finds the public address, then asks where it is, and merges both answers into one table. The
 * look-ups run one after the other because the second is fed the first one's result. The
 * completion reads whatever each child produced, so a failed look-up only leaves its keys out.
 */
#include "CVTLocalInfoOperation.h"

#include <nlohmann/json.hpp>

#include "Accounts/Network/ServiceUrl.h"
#include "CVTLocalInfo.h"
#include "IpLookupOperations.h"

namespace vantor {

namespace {
// A missing or non-string value leaves the table untouched, so an earlier entry under `to`
// survives.
void copy_text(const nlohmann::json& object, const char* from, LocalInfoTable& table, const char* to) {
    auto it = object.find(from);
    if (it != object.end() && it->is_string()) table[to] = it->get<std::string>();
}
}  // namespace

void CVTLocalInfoOperation::execute() {
    auto all_ip = make_op<CVTAllIpOperation>();
    auto country = make_op<CVTCountryCodeOperation>();
    feed(all_ip, country, &CVTCountryCodeOperation::public_address);
    for (auto& child : std::initializer_list<Ptr>{all_ip, country}) make_independent(*child);
    add_children({all_ip, country});
    sub_queue().set_max_concurrent(1);
    // The completion holds the operation weakly and does nothing if it is already gone.
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    auto done = [weak, all_ip, country](const std::vector<Ptr>&) {
        auto self = weak.lock();
        if (!self) return;
        LocalInfoTable table;
        auto address = all_ip->typed_result();
        // The JSON address is checked here because it comes straight from the service; the text
        // form already passed is_ip_address() in address_in_page().
        if (auto* object = address ? std::get_if<nlohmann::json>(&*address) : nullptr; object && object->is_object()) {
            if (auto it = object->find("ip");
                it != object->end() && it->is_string() && is_ip_address(it->get<std::string>())) {
                table["ip"] = it->get<std::string>();
            }
            copy_text(*object, "cc", table, "country_code");
        } else if (auto* text = address ? std::get_if<std::string>(&*address) : nullptr; text && !text->empty()) {
            table["ip"] = *text;
        }
        // This runs second on purpose: the geolocation's country code replaces the one from "cc".
        // With "FR" first and "DE" here the table ends with "DE"; without an answer here "FR"
        // stays.
        if (auto object = country->typed_result(); object && object->is_object()) {
            copy_text(*object, "country_code", table, "country_code");
            copy_text(*object, "continent_code", table, "continent_code");
            copy_text(*object, "country", table, "country");
        }
        self->finish_result(std::move(table));
    };
    chain(sub_queue(), {all_ip, country}, children_result_completion(shared_self(), done));
}

}  // namespace vantor
