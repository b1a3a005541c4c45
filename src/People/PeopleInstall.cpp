/*
 * Fills hooks in the given Services with lambdas and one address-book object, through which
 * start-up, the account layer and the picture fetch reach this code. The lambdas for icons and
 * cached images look up their shared managers when called, not at install. A picture hook that is
 * already set is kept.
 */
#include "PeopleInstall.h"

#include "Accounts/Services/CVTAccountsHooks.h"
#include "AvatarImage.h"
#include "CVTIconManager.h"
#include "CVTImageManager.h"
#include "Contacts/CVTContactImportOperation.h"
#include "CVTPeopleHooks.h"
#include "Core/Singletons/Log.h"
#include "Core/Startup/CVTStartupServices.h"
#include "Platform/System/AddressBook.h"

namespace vantor::people {

void install(Services& services) {
    auto& startup = services.hooks<CVTStartupServices>();
    startup.activate_icon_manager = [](const std::string& icons_path) {
        auto& icons = CVTIconManager::shared();
        icons.set_icon_path(icons_path);
        icons.create_icon_folders();
        icons.active = true;
    };
    startup.make_contact_import_step = [] { return std::make_shared<CVTContactImportOperation>(); };
    services.hooks<AddressBookHooks>().object = make_eds_address_book();
    services.hooks<CVTAccountsHooks>().remove_cached_image = [](const std::string& key) {
        CVTImageManager::shared().remove(key);
    };
    static_assert(address_book_picture_max_bytes == ImageLimits{}.max_bytes,
                  "an address-book picture file is capped as a picture from the network");
    auto& people = services.hooks<CVTPeopleHooks>();
    // Address-book pictures come from the desktop's address book; a refused or missing book answers not
    // authorised, and the fetch goes on with the next source.
    if (!people.address_book_picture) {
        // Three answers are kept apart: an error, success without a value when the book has no
        // picture for the mail, and success with the picture's bytes. The book is looked up on
        // each call instead of being captured at install.
        people.address_book_picture = [](const std::string& mail) -> std::expected<std::optional<std::string>, CVTError> {
            auto book = AddressBookHooks::installed();
            if (!book) return std::unexpected(CVTError(icon_error::contacts_not_authorized));
            auto picture = book->picture_for_mail(mail);
            if (!picture) {
                // Only a refusal gets the same error as a missing book; other failures keep the
                // book's own text in a platform error.
                if (picture.error().kind == address_book_failure::not_authorized)
                    return std::unexpected(CVTError(icon_error::contacts_not_authorized));
                return std::unexpected(CVTError::platform("address_book", 1, picture.error().text));
            }
            if (!*picture) return std::optional<std::string>{};
            return std::optional<std::string>(std::string((*picture)->begin(), (*picture)->end()));
        };
    }
}

}  // namespace vantor::people
