/*
 * Translates command types to and from their stored text and picks each one's route from two bit
 * masks. The tables, masks and draft range all rest on the case order in VANTOR_ACTION_TYPES.
 */
#include "CVTActionType.h"

#include <array>

namespace vantor {

namespace {
struct Entry {
    std::string_view raw;
    std::string_view name;
};

constexpr std::array<Entry, action_type_count> entries{{
#define VANTOR_ACTION_ENTRY(name, raw) {raw, #name},
    VANTOR_ACTION_TYPES(VANTOR_ACTION_ENTRY)
#undef VANTOR_ACTION_ENTRY
}};
static_assert(static_cast<int>(cvt_action_type::thread_info) == action_type_count - 1);

// Bit n stands for case n.
constexpr std::uint64_t interface_mask = 0xa7fc02fff8010000ULL;
// Bits 17 to 22, compose to compose_custom; a case inserted earlier in the list shifts them.
constexpr std::uint64_t composer_mask = 0x7e0000ULL;

constexpr std::uint64_t bit(cvt_action_type type) { return std::uint64_t{1} << static_cast<unsigned>(type); }
}  // namespace

std::string_view raw_value(cvt_action_type type) { return entries[static_cast<std::size_t>(type)].raw; }

std::string_view case_name(cvt_action_type type) {
    auto name = entries[static_cast<std::size_t>(type)].name;
    return name == "delete_" ? std::string_view("delete") : name;
}

// Empty text matches no entry, so a record without a type gives nothing.
std::optional<cvt_action_type> action_type_from_raw(std::string_view raw) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].raw == raw) return static_cast<cvt_action_type>(i);
    }
    return std::nullopt;
}

action_route route_of(cvt_action_type type) {
    if (interface_mask & bit(type)) return action_route::interface;
    if (composer_mask & bit(type)) return action_route::composer;
    return action_route::stored;
}

// Holds only while the six draft cases, 44 to 49, stay next to each other.
bool is_draft_kind(cvt_action_type type) {
    return type >= cvt_action_type::find_draft && type <= cvt_action_type::send_draft;
}

}  // namespace vantor
