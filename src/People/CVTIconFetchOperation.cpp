/*
 * Runs the job that finds one sender's picture and stores it. A record step picks a CVTIcon
 * record, the sources are asked in turn, pictures received are written as PNG files, and a last
 * step notes in the record which sources gave one. The steps share no state but what feed hands
 * from one to the next. The record's fetched value carries the progress between jobs: 1 once
 * picked, 2 once the result is recorded, and the lookup trusts the source flags only at 2.
 */
#include "CVTIconFetchOperation.h"

#include <cmath>
#include <filesystem>

#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTIcon.h"

namespace vantor {

namespace {

// Runs a transaction of the default store and finishes the step with what it answers (nothing: no result).
template <class Step, class T>
void perform(Step& step, std::function<std::optional<T>(os::Transaction&)> body) {
    // The callbacks hold the step by shared pointer, so it still exists when the transaction
    // answers.
    auto self = std::static_pointer_cast<Step>(step.shared_self());
    auto store = os::ObjectStore::default_store();
    if (!store) return step.finish_error(CVTError(data_error::missing_transaction));
    store->template perform<std::optional<T>>(
        std::move(body), [self](std::optional<T> value) { self->finish(std::move(value), std::nullopt); },
        [self](std::exception_ptr failure) { self->finish_error(error_from_exception(failure)); });
}

}  // namespace

// With force_mail the sender's record is taken whatever its fetched value, so a finished one can
// be fetched again. Without it, a record still at 1 from a job that did not finish qualifies too.
// No matching record means no result, and none is created here.
void CVTIconToFetchDataOperation::execute() {
    // Copied because the transaction body should depend on its own values, not on the step's
    // fields.
    auto mail = force_mail;
    perform<CVTIconToFetchDataOperation, CVTIconShadow>(
        *this, [mail](os::Transaction& transaction) -> std::optional<CVTIconShadow> {
            auto request = os::fetch_of<CVTIcon>();
            if (mail) {
                request.where(CVTIcon::k_mail == normalised_key(*mail));
            } else {
                request.where(CVTIcon::k_fetched != 2);
                request.order_by(CVTIcon::k_createDate, false);
            }
            auto record = transaction.fetch_one<CVTIcon>(request);
            if (!record) return std::nullopt;
            if (!record->mail()) throw CVTError(data_error::missing_data);
            record->set_fetched(1);
            return CVTIconShadow{record->mail(), record->object_id()};
        });
}

// Without a picked record there is nobody to search for, so the step cancels itself instead of
// failing. Otherwise each maker builds its source for this sender, and the answers are collected
// in the order of the sources.
void CVTIconFetchModuleOperation::execute() {
    if (!mail_icon) return cancel();
    std::vector<std::shared_ptr<CVTIconSourceOperation>> steps;
    for (const auto& make : sources) {
        // An empty maker, or one that returns null, leaves its source out of the chain.
        auto source = make ? make(*mail_icon) : nullptr;
        if (!source) continue;
        source->cancel_interrupt_chain = true;
        source->error_interrupt_chain = false;
        source->propagate_error_to_parent = false;
        // The first picture ends the search: the sources after it are not asked.
        std::weak_ptr<CVTIconSourceOperation> weak = source;
        on_typed_result(source, [weak](const std::optional<CVTIconFetch>& fetch) {
            // An answer without an image does not stop the chain, so the next source gets its
            // turn.
            if (auto op = weak.lock(); op && fetch && fetch->image) op->interrupt_chain = true;
        });
        steps.push_back(std::move(source));
    }
    // Sources keep their errors: a failing source is passed over.
    run_steps(*this, ChildrenRules{.stop_on_failure = true, .child_errors = ChildrenRules::errors::kept_by_child},
              [](std::vector<CVTIconFetch> answers) -> std::optional<std::vector<CVTIconFetch>> { return answers; },
              steps);
}

// Reads icon_path and icon_extension without checking them; execute does that first, and a direct
// caller must set both.
bool CVTIconSaveToDiskOperation::save(const CVTIconFetch& fetch) const {
    if (!fetch.image) return false;
    if (!fetch.mail) {
        log_warn("missing mail");
        return false;
    }
    const int side = static_cast<int>(icon_size);
    // Both sides must reach the target, so a small picture is never blown up: at 32, a 40x31
    // picture is refused and a 64x48 one is redrawn as 32x32.
    if (fetch.image->width() < side || fetch.image->height() < side) {
        log_warn("too little icon " + *fetch.mail + " " + std::to_string(fetch.image->width()) + "x" +
                 std::to_string(fetch.image->height()));
        return false;
    }
    auto path = icon_file_path(*icon_path, *icon_extension, fetch, false);
    if (!path) {
        vantor::log_error("cannot get final_path for " + *fetch.mail);
        return false;
    }
    std::error_code ec;
    // The source's folder, and for Gmail the account's folder, may not exist before the first
    // picture. A folder that is already there is no error.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    if (ec) {
        vantor::log_error("cannot create icon_path " + ec.message());
        return false;
    }
    auto square = redrawn(*fetch.image, side, side);
    auto data = square ? png_data(*square) : std::nullopt;
    if (!data) {
        vantor::log_error("cannot convert icon to png");
        return false;
    }
    std::string error;
    // Written atomically so that a lookup running meanwhile does not read half a PNG.
    if (!write_file_atomically(*path, *data, error)) {
        vantor::log_error("cannot write icon " + error);
        return false;
    }
    return true;
}

// A picture that cannot be stored is passed over and its flag stays 0; the others are still
// written. An empty list is valid input and gives a result with no mail and no flags.
void CVTIconSaveToDiskOperation::execute() {
    if (!icon_fetches || !icon_path || !icon_extension) throw CVTError(operation_error::invalid_input);
    CVTSaveIcon saved;
    if (!icon_fetches->empty()) saved.mail = icon_fetches->front().mail;
    for (const auto& fetch : *icon_fetches) {
        if (!save(fetch)) continue;
        switch (fetch.icon_type) {
            case icon_module_type::icon_contacts: saved.contact = 1; break;
            case icon_module_type::icon_gmail: saved.gmail = 1; break;
            case icon_module_type::icon_gravatar: saved.gravatar = 1; break;
            case icon_module_type::icon_storage: saved.storage = 1; break;
        }
    }
    if (saved.any()) log_verbose("save_icons " + saved.mail.value_or("nil"));
    finish_result(std::move(saved));
}

// Without a picked record there is nothing to update, and the step finishes with no result.
void CVTIconSaveDataOperation::execute() {
    if (!icon) return finish();
    auto shadow = *icon;
    auto flags = save_icon;
    perform<CVTIconSaveDataOperation, CVTSaveIconData>(
        *this, [shadow, flags](os::Transaction& transaction) -> std::optional<CVTSaveIconData> {
            // The record is fetched again by its identity, because it may have changed or gone
            // since the first transaction; a missing one is an error.
            auto record = transaction.edit<CVTIcon>(shadow.icon);
            if (!flags || !record) throw CVTError(data_error::missing_data);
            // Set even when no source gave a picture, which keeps the unforced search from picking
            // this sender again.
            record->set_fetched(2);
            // All four flags are overwritten, zeros included, so an earlier fetch leaves no trace.
            // If only Gravatar was written, they become 0, 1, 0, 0 and the answer says saved.
            record->set_contact(flags->contact);
            record->set_gravatar(flags->gravatar);
            record->set_gmail(flags->gmail);
            record->set_storage(flags->storage);
            return CVTSaveIconData{flags->mail.value_or(""), flags->any()};
        });
}

// Wires the four steps. The last one needs two inputs: the identity from the record step and the
// flags from the disk step. Its answer is the answer of the whole job.
void CVTIconFetchOperation::execute() {
    if (!icon_path || !icon_extension || !icon_size) throw CVTError(operation_error::invalid_input);
    auto record = make_op<CVTIconToFetchDataOperation>();
    record->force_mail = force_mail;
    auto module = make_op<CVTIconFetchModuleOperation>();
    module->sources = sources;
    module->cancel_interrupt_chain = false;
    module->error_interrupt_chain = false;
    module->propagate_error_to_parent = false;
    feed(record, module, &CVTIconFetchModuleOperation::mail_icon);
    auto disk = make_op<CVTIconSaveToDiskOperation>();
    disk->icon_path = icon_path;
    disk->icon_extension = icon_extension;
    disk->icon_size = *icon_size;
    feed(module, disk, &CVTIconSaveToDiskOperation::icon_fetches);
    auto store = make_op<CVTIconSaveDataOperation>();
    store->ensure_execution = true;
    feed(record, store, &CVTIconSaveDataOperation::icon);
    feed(disk, store, &CVTIconSaveDataOperation::save_icon);
    run_steps(*this, ChildrenRules{}, last_result{}, record, module, disk, store);
}

}  // namespace vantor
