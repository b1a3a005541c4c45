#pragma once
#include <memory>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Signs the account's address up for the newsletter when the user asked for it (newsletter_state waiting).
// The sign-up's outcome stays inside: the operation finishes without error either way.
class CVTNewsletterOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    void execute() override;
};

}  // namespace vantor
