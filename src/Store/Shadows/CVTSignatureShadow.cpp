/*
 * Copies a signature's texts and flags in the initializer list, with empty strings for missing
 * texts, and then requires an account. A signature without one throws, so no half-built shadow
 * remains.
 */
#include "CVTSignatureShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTSignature.h"

namespace vantor {

CVTSignatureShadow::CVTSignatureShadow(const CVTSignature& record)
    : zguid(record.zguid().value_or("")),
      sign_html(record.signHtml().value_or("")),
      sign_text(record.signText().value_or("")),
      sign_gmail(record.signGmail()),
      sign_default(record.signDefault()),
      sign_identifier(record.signIdentifier().value_or("")),
      signature(record.object_id()) {
    auto owner = record.account();
    if (!owner) throw CVTError(data_error::missing_account);
    account = std::make_shared<CVTAccountShadow>(*owner);
}

}  // namespace vantor
