/*
 * Builds the launch steps in order from the hooks in the services and runs them as children of
 * this operation. Hooks that make a step are called while the list is built; the others are looked
 * up when the middle step runs. That middle step is made here and finishes itself once its calls
 * have returned.
 */
#include "CVTStartAppOperation.h"

#include "Core/Config/CVTConfig.h"

namespace vantor {

namespace {
// A step whose hook a test left unset: finishes at once (the launch refuses to run without it).
CVTBaseOperation::Ptr empty_step() {
    auto step = std::make_shared<CVTBaseOperation>();
    step->execute_block = [](const CVTBaseOperation::Ptr& op) {
        if (op) op->finish();
    };
    return step;
}
}  // namespace

std::vector<CVTBaseOperation::Ptr> CVTStartAppOperation::make_steps() {
    auto owner = services ? services : Services::current_ptr();
    auto& startup = owner->hooks<CVTStartupServices>();
    std::vector<Ptr> steps;
    steps.push_back(startup.make_account_step ? startup.make_account_step(add_account_create_view_controller)
                                               : empty_step());

    auto minimal = std::make_shared<CVTBaseOperation>();
    minimal->set_name("minimal_startup_done");
    // Weak, so the step's block does not keep this operation alive, while the services are
    // captured strongly and stay until the block is gone. The operation must already be owned by a
    // shared_ptr here.
    std::weak_ptr<CVTStartAppOperation> weak_self =
        std::static_pointer_cast<CVTStartAppOperation>(shared_from_this());
    minimal->execute_block = [weak_self, owner](const Ptr& step) {
        auto& config = CVTConfig::shared();
        auto& startup = owner->hooks<CVTStartupServices>();
        if (!config.app_icons_path) throw CVTError(icon_error::missing_path);
        if (startup.activate_icon_manager) startup.activate_icon_manager(*config.app_icons_path);
        // A throw here comes after the icons were activated but before the delegate is told, and
        // neither the refresh cycle nor IDLE starts.
        if (!config.app_attach_cache_path) throw CVTError(path_error::invalid_path);
        if (auto self = weak_self.lock()) {
            if (auto delegate = self->startup_delegate.lock()) delegate->startup_done();
        }
        if (startup.start_cycle) startup.start_cycle();
        if (startup.start_idle_manager) startup.start_idle_manager();
        if (step) step->finish();
    };
    steps.push_back(minimal);

    steps.push_back(startup.make_alias_step ? startup.make_alias_step() : empty_step());
    if (import_contacts) {
        steps.push_back(startup.make_contact_import_step ? startup.make_contact_import_step() : empty_step());
    }
    for (auto& step : steps) make_independent(*step);
    return steps;
}

void CVTStartAppOperation::execute() {
    // Checked before the steps are built, so a missing factory starts nothing.
    if (!add_account_create_view_controller) throw CVTError(data_error::missing_add_account_view_controller);
    run_children(make_steps(), chain_mode::op_none);
}

}  // namespace vantor
