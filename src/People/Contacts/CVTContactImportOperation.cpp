/*
 * Copies the system address book into the stored contacts. The read runs first and gives its
 * people to the write, which works in one transaction; the timed import wraps the pair and
 * remembers when it last succeeded, and the Sync variant is that same import, forced and
 * replacing. Adding a person changes the address book first and then reuses the write for that one
 * person. The photo link lookup stands apart and only reads the store.
 */
#include "CVTContactImportOperation.h"

#include "Content/Neighbours/CVTContactUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Content/Parsing/CVTSearchUtility.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Store/Model/CVTContact.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// A refused access and a missing address book share one kind and so one error; other failures keep
// their text.
CVTError error_of(const AddressBookError& failure) {
    if (failure.kind == address_book_failure::not_authorized) return CVTError(icon_error::contacts_not_authorized);
    return CVTError::platform("address_book", 1, format_text("The address book could not be read: %s.", failure.text));
}

double seconds_since_epoch(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// The mail as the import keeps it: trimmed of white space and line breaks, lower-cased.
std::string imported_mail(const std::string& value) {
    auto begin = value.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    auto end = value.find_last_not_of(" \t\r\n");
    return CVTSearchUtility::lowercased(value.substr(begin, end - begin + 1));
}
}  // namespace

AddressBookResult<std::shared_ptr<AddressBook>> contacts_address_book() {
    if (auto book = AddressBookHooks::installed()) return book;
    return std::unexpected(AddressBookError{address_book_failure::not_authorized, "no address book installed"});
}

void CVTContactAppleReadOperation::execute() {
    auto book = contacts_address_book();
    auto people = book ? (*book)->people() : std::unexpected(book.error());
    if (!people) {
        vantor::log_error("enumerateContacts " + people.error().text);
        finish_error(error_of(people.error()));
        return;
    }
    finish_result(std::move(*people));
}

std::size_t CVTContactAppleDataOperation::run(os::Transaction& transaction) {
    // Checked before the removal, so a missing list cannot empty the store; an empty list is valid
    // and, with replace_all, clears the contacts.
    if (!people) throw CVTError(operation_error::invalid_input);
    if (replace_all) transaction.remove_all<CVTContact>();
    std::size_t made = 0;
    for (const auto& person : *people) {
        for (const auto& value : person.mails) {
            auto mail = imported_mail(value);
            // Also drops values that were only white space, which imported_mail turns into an
            // empty text.
            if (mail.find('@') == std::string::npos) continue;
            if (CVTContactUtility::upsert_contact(mail, person.given_name, person.family_name, person.identifier,
                                                  "Contacts", 1, "", true, true, transaction))
                ++made;
        }
    }
    return made;
}

void CVTContactAppleImportOperation::execute() {
    auto read = make_op<CVTContactAppleReadOperation>();
    auto write = make_op<CVTContactAppleDataOperation>();
    write->replace_all = replace_all;
    feed(read, write, &CVTContactAppleDataOperation::people);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, read, write);
}

UserDefaults& CVTContactImportOperation::user_defaults() const {
    return defaults ? *defaults : UserDefaults::standard();
}

void CVTContactImportOperation::execute() {
    auto& stored = user_defaults();
    if (!force) {
        auto last = stored.object_for_key(contact_key);
        // With 3600 seconds and a last import at 1000, a start at 4599 is skipped and one at 4600
        // imports. No date, or one not stored as a double, imports at once.
        if (last && std::holds_alternative<double>(*last) &&
            enlapsed_seconds > seconds_since_epoch(now()) - std::get<double>(*last)) {
            // Skipping is a success with 0 contacts made, not an error.
            finish_result(std::size_t{0});
            return;
        }
    }
    auto import = make_op<CVTContactAppleImportOperation>();
    import->replace_all = replace_all;
    // Only an import that read the book and wrote it counts: a failure leaves the date for the next start.
    auto keep_date = [this, &stored](std::optional<std::size_t> made) -> std::optional<std::size_t> {
        if (made) {
            // The clock is read again here, so the hour runs from the end of the import, not its
            // start.
            stored.set(contact_key, seconds_since_epoch(now()));
            stored.synchronize();
        }
        return made;
    };
    // keep_date refers to this operation and to the defaults, so both must still exist when the
    // import ends.
    run_steps(*this, ChildrenRules::one_level(), keep_date, import);
}

void CVTContactDeleteImportOperation::execute() {
    auto import = make_op<CVTContactImportOperation>();
    import->force = true;
    import->replace_all = true;
    // Being the ordinary import, it also stores the date, so an unforced import within the hour
    // after it is skipped.
    run_steps(*this, ChildrenRules::one_level(), last_result{}, import);
}

void CVTContactAppleAddOperation::execute() {
    if (!contact_mail || !contact_name) {
        finish_error(CVTError(data_error::missing_email));
        return;
    }
    auto book = contacts_address_book();
    auto added = book ? (*book)->add_person(*contact_name, *contact_mail) : std::unexpected(book.error());
    if (!added) {
        vantor::log_error("add to address book " + added.error().text);
        finish_error(error_of(added.error()));
        return;
    }
    // The person is a contact at once, so suggestions offer them before the next import reads the book.
    auto write = make_op<CVTContactAppleDataOperation>();
    // The name goes in as family name with an empty given name; replace_all stays false, so the
    // other contacts remain.
    write->people = std::vector<AddressBookPerson>{{*added, "", *contact_name, {*contact_mail}}};
    run_steps(*this, ChildrenRules::one_level(),
              [identifier = *added](std::optional<std::size_t> made) -> std::optional<std::string> {
                  if (!made) return std::nullopt;
                  // A count of 0 is enough: a mail without "@" makes no contact here, yet the
                  // person was added.
                  return identifier;
              },
              write);
}

std::vector<std::string> CVTPhotoLinkDataOperation::run(os::Transaction& transaction) {
    if (!mail) throw CVTError(operation_error::invalid_input);
    std::vector<std::string> links;
    // The import stores mails lower-cased, so the asked mail is lowered to match.
    for (auto& contact :
         transaction.fetch_all<CVTContact>(os::fetch_of<CVTContact>().where(CVTContact::k_mail == CVTSearchUtility::lowercased(*mail)))) {
        if (auto link = contact->photoLink()) links.push_back(*link);
    }
    return links;
}

}  // namespace vantor
