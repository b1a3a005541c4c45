#include "CVTMainViewController.h"

#include "CVTShowSelectMessageOperation.h"

namespace vantor {

CVTMainViewController::CVTMainViewController() { root_.set_name("main_view"); }

void CVTMainViewController::post_load_interface() { loaded_ = true; }

void CVTMainViewController::show_select_message(const CVTShowMessageRequest& request) {
    auto op = make_op<CVTShowSelectMessageOperation>();
    op->zguid_message = request.zguid_message;
    op->gmail_message_id = request.gmail_message_id;
    op->gmail_message_mail = request.gmail_message_mail;
    interface_queue.add_operation(op);
}

}  // namespace vantor
