#include "CVTIconContactOperation.h"

#include "CVTPeopleHooks.h"

namespace vantor {

void CVTIconContactOperation::execute() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    auto& hook = CVTPeopleHooks::shared().address_book_picture;
    // Without an address book the source has no answer at all; the job goes on with the next source.
    if (!hook) throw CVTError(icon_error::contacts_not_authorized);
    auto bytes = hook(normalised_key(*mail));
    if (!bytes) throw bytes.error();
    CVTIconFetch answer;
    answer.mail = mail;
    answer.icon_type = icon_module_type::icon_contacts;
    answer.valid = true;
    if (*bytes) answer.image = decode_image(**bytes);
    finish_result(std::move(answer));
}

}  // namespace vantor
