#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

// One person of the desktop's address book, as the contacts need it.
struct AddressBookPerson {
    std::string identifier;  // the address book's own id of the person
    std::string given_name;
    std::string family_name;
    std::vector<std::string> mails;  // in the person's order, as stored
};

// Why the address book gave no answer. Access the desktop refuses, no address book, or the service missing
// all count as not authorised; failed is an error once the book was open.
enum class address_book_failure { not_authorized, failed };

struct AddressBookError {
    address_book_failure kind = address_book_failure::failed;
    std::string text;
};

template <class T>
using AddressBookResult = std::expected<T, AddressBookError>;

// The most bytes a picture file of the address book may hold; the same cap as pictures from the network.
inline constexpr std::size_t address_book_picture_max_bytes = 4 * 1024 * 1024;

// The desktop's shared address book. Calls block; make them off the main thread.
class AddressBook {
public:
    virtual ~AddressBook() = default;
    // Every person of every enabled address book, read whole: any failure answers the error, never part.
    virtual AddressBookResult<std::vector<AddressBookPerson>> people() = 0;
    // Adds a person with this family name (the given name stays empty) and the one mail to the default address
    // book; answers the new person's identifier.
    virtual AddressBookResult<std::string> add_person(const std::string& family_name, const std::string& mail) = 0;
    // The picture of the first person, in the book's order, holding this mail (trimmed, any case) who has one:
    // the image bytes as stored, or nothing when no such person has a picture. A picture kept as a file counts
    // only when it is a regular file of at most address_book_picture_max_bytes.
    virtual AddressBookResult<std::optional<std::vector<std::uint8_t>>> picture_for_mail(const std::string& mail) = 0;
};

// The address book of the application's services; empty until the application installs one.
struct AddressBookHooks : InstalledObject<AddressBook> {
    static constexpr std::string_view group_name = "address_book";
    static std::shared_ptr<AddressBook> installed() { return Services::current().hooks<AddressBookHooks>().object.load(); }
};

// The address book of Evolution Data Server (through libebook), which the desktop's contacts and calendar
// programs share. It reaches the service on the session bus at each call; a call that has not answered within
// the limit fails, saying the book did not answer.
std::shared_ptr<AddressBook> make_eds_address_book(std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vantor
