#pragma once
// A composer message of the editor's own, with no draft behind it: a body, a type and a folder.
#include "Drafts/Model/CVTComposerProxyMessage.h"

namespace vantor::test {

class EditorMessage : public CVTComposerMessageProtocol {
public:
    std::vector<CVTComposerAddress> recipients(recipient_type) const override { return {}; }
    void set_recipients(recipient_type, std::vector<CVTComposerAddress>) override {}
    bool is_signature() const override { return false; }
    bool can_send_and_archive() const override { return false; }
    bool has_recipients() const override { return false; }
};

}  // namespace vantor::test
