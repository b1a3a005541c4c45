#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/System/AddressBook.h"

namespace vantor {

class UserDefaults;

// Reads the whole address book, off the main thread. Refused or missing access fails with
// contacts_not_authorized, any other failure with the address book's own error; both are logged.
class CVTContactAppleReadOperation : public CVTOperation<std::vector<AddressBookPerson>> {
public:
    void execute() override;
};

// Writes what the read gave in one transaction: every mail of every person becomes a contact of the address
// book (provider "Contacts", type 1), and with replace_all every contact there was goes first. Finishes with
// the number of contacts made.
class CVTContactAppleDataOperation : public CVTDataOperation<std::size_t> {
public:
    std::optional<std::vector<AddressBookPerson>> people;
    bool replace_all = false;
    std::size_t run(os::Transaction& transaction) override;
};

// The read, then the write of what it gave; nothing is written when the read fails.
class CVTContactAppleImportOperation : public CVTOperation<std::size_t> {
public:
    bool replace_all = false;
    void execute() override;
};

// The import from the address book, at most once an hour unless forced. The date of the last import that
// succeeded is kept under contact_key; a failed or refused read fails the import, keeps every contact and rank,
// and stores no date, so the next start tries again.
class CVTContactImportOperation : public CVTOperation<std::size_t> {
public:
    std::string contact_key = "import_contacts";
    bool force = false;
    double enlapsed_seconds = 3600.0;
    // Delete every contact before writing the ones read (in the same transaction).
    bool replace_all = false;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    UserDefaults* defaults = nullptr;  // none: the standard defaults

    void execute() override;

private:
    UserDefaults& user_defaults() const;
};

// The contacts window's Sync: every contact is replaced by the address book's, in one transaction once the
// read succeeded; a failed read changes nothing and is the operation's error.
class CVTContactDeleteImportOperation : public CVTOperation<std::size_t> {
public:
    void execute() override;
};

// Adds a person with the name as family name and the mail to the address book, and writes them as a contact
// of the address book at once; finishes with the new person's identifier. A missing mail or name fails with
// missing_email.
class CVTContactAppleAddOperation : public CVTOperation<std::string> {
public:
    std::optional<std::string> contact_mail;
    std::optional<std::string> contact_name;
    void execute() override;
};

// The photo links stored for one mail, in fetch order (an empty text counts). Without mail: invalid_input.
class CVTPhotoLinkDataOperation : public CVTDataOperation<std::vector<std::string>> {
public:
    std::optional<std::string> mail;
    std::optional<std::string> account_mail;
    std::vector<std::string> run(os::Transaction& transaction) override;
};

// The address book the operations use: the installed one; without one, a failure saying so.
AddressBookResult<std::shared_ptr<AddressBook>> contacts_address_book();

}  // namespace vantor
