#pragma once
#include <memory>

#include "Core/Startup/CVTStartupServices.h"

namespace vantor {

class CVTAccountShadow;

// The answer given on the post-sign-in sheet.
struct CVTAccountPushNewsletterChoose {
    bool push = false;
    bool newsletter = false;
};

// The waiting side of the sheet: told once, on the main queue, when the user pressed continue.
class CVTAddAccountResultViewControllerProtocol {
public:
    virtual ~CVTAddAccountResultViewControllerProtocol() = default;
    virtual void add_account_did_choose(const CVTAccountPushNewsletterChoose& choice) = 0;
};

// A sheet factory that can show the sheet. The interface layer provides the real one; a factory that is only
// the plain start-up protocol cannot present anything.
class CVTAddAccountSheetPresenter : public CVTAddAccountCreateViewControllerProtocol {
public:
    // Called on the main queue; the sheet appears one second later and answers the result delegate.
    virtual void present_add_account_sheet(std::shared_ptr<CVTAccountShadow> account_shadow,
                                           std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) = 0;
};

}  // namespace vantor
