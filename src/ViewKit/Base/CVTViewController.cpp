#include "CVTViewController.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

std::string class_name_of(const std::type_info& type) {
    int status = 0;
    CResource<char, std::free> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status));
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    if (auto at = name.rfind("::"); at != std::string::npos) name = name.substr(at + 2);
    return name;
}

CVTViewController::CVTViewController() = default;

CVTViewController::~CVTViewController() {
    log_verbose("deinit " + description());
    if (view_) view_->view_controller = nullptr;
}

std::string CVTViewController::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + class_name_of(typeid(*this)) + ": " + address + ">";
}

CVTControllerView& CVTViewController::view() {
    if (!view_) {
        load_view();
        view_did_load();
    }
    return *view_;
}

void CVTViewController::set_view(std::unique_ptr<CVTControllerView> view) {
    view_ = std::move(view);
    view_->view_controller = this;
}

void CVTViewController::load_view() {
    auto view = std::make_unique<CVTControllerView>();
    view->name = class_name_of(typeid(*this));
    set_view(std::move(view));
}

void CVTViewController::view_did_load() {
    setup_view();
    dark_mode = is_dark_mode();
    appearance_changed();
}

bool CVTViewController::is_dark_mode() const { return view_ && view_->is_dark_appearance(); }

void CVTViewController::view_appearance_did_change() {
    dark_mode = is_dark_mode();
    appearance_changed();
}

void CVTViewController::post_load_interface() {
    for (auto& child : child_view_controllers) {
        if (auto* conforming = dynamic_cast<CVTViewControllerProtocol*>(child.get())) conforming->post_load_interface();
    }
}

void CVTViewController::refresh_display() {
    std::weak_ptr<bool> alive = alive_;
    main_queue::async([this, alive] {
        if (!alive.expired() && view_) view_->queue_draw();
    });
}

}  // namespace vantor
