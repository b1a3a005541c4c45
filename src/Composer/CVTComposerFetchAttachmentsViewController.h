#pragma once
#include "ViewKit/Windows/CVTWaitingViewController.h"

namespace vantor {

// "Downloading Attachments..." while a reply's or forward's attachments come down before its composer opens.
class CVTComposerFetchAttachmentsViewController : public CVTWaitingViewController {
public:
    static constexpr const char* downloading_text = "Downloading Attachments...";
    CVTComposerFetchAttachmentsViewController() : CVTWaitingViewController(std::string(downloading_text)) {}
};

}  // namespace vantor
