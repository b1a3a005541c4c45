#pragma once
#include <cstdint>
#include <memory>

#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Layers/LUMNSViewController.h"

namespace vantor {

// What the send buttons ask of their composer: a send, with 1 to archive the answered thread afterwards.
class CVTComposerButtonsViewControllerProtocol {
public:
    virtual ~CVTComposerButtonsViewControllerProtocol() = default;
    virtual void composer_send(std::int16_t send_archive) = 0;
};

// A send button: the accent colour while it can send, greyed out otherwise.
class LUMSendButtonView : public LUMButtonView {
public:
    void setup_layers() override;
    void hover_changed(bool value) override;
    void render_status(button_status status) override;
    void update_dark_mode() override;
    void update_colors();
};

// The composer's Send button and, for replies to a thread in the Inbox when the preference asks for it, Send
// And Archive: both enabled exactly while the message has a recipient, following every change of the message.
// Main thread only.
class CVTComposerButtonsViewController : public LUMNSViewController,
                                         public CVTComposerProxyBaseProtocol,
                                         public std::enable_shared_from_this<CVTComposerButtonsViewController> {
public:
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;
    std::weak_ptr<CVTComposerButtonsViewControllerProtocol> composer_buttons_delegatex;

    const std::shared_ptr<LUMSendButtonView>& send_btn();
    const std::shared_ptr<LUMSendButtonView>& send_and_archive_btn();

    // Takes the message and follows its changes.
    void set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message);
    void refresh_buttons();
    void update_buttons();
    void composer_proxy_did_modify() override { refresh_buttons(); }
    // A click of a button: a send, with 1 to archive.
    void send_clicked(std::int16_t send_archive);

protected:
    void view_did_load() override;

private:
    void setup_buttons();

    std::shared_ptr<LUMSendButtonView> send_btn_;
    std::shared_ptr<LUMSendButtonView> send_and_archive_btn_;
};

}  // namespace vantor
