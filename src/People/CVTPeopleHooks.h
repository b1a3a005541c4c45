#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

// What the avatar sources take from the address book.
struct CVTPeopleHooks {
    static constexpr std::string_view group_name = "people";
    static CVTPeopleHooks& shared() { return Services::current().hooks<CVTPeopleHooks>(); }

    // The picture bytes the address book holds for a normalised mail (its first contact with a picture, else
    // with a thumbnail); none when no contact has one; an error when the address book cannot be read.
    std::function<std::expected<std::optional<std::string>, CVTError>(const std::string& mail)> address_book_picture;

    std::vector<HookPresence> hook_presence() const {
        return {{"address_book_picture", bool(address_book_picture)}};
    }
};

}  // namespace vantor
