#pragma once
#include "ViewKit/Windows/CVTWaitingViewController.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

// "Downloading Attachments..." while a reply's or forward's attachments come down before its composer opens.
class CVTComposerFetchAttachmentsViewController : public CVTWaitingViewController {
public:
    static constexpr const char* downloading_text = N_("Downloading Attachments...");
    CVTComposerFetchAttachmentsViewController() : CVTWaitingViewController(std::string(_(downloading_text))) {}
};

}  // namespace vantor
