#include "CVTIconManager.h"

#include <filesystem>

#include "CVTIconContactOperation.h"
#include "CVTIconGmailOperation.h"
#include "CVTIconGravatarOperation.h"
#include "CVTIconStorageOperation.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Store/Model/CVTIcon.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Empties the icons folder and, once it is gone, every CVTIcon record in the same transaction.
class CVTResetIconDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<std::string> icon_path;
    bool run(os::Transaction& transaction) override {
        if (!icon_path) throw CVTError(operation_error::invalid_input);
        std::error_code ec;
        fs::remove_all(*icon_path, ec);
        // Leaving here keeps the records when the folder could not be removed completely, although
        // some files may already be gone. A folder that does not exist is no error, so the records
        // are still cleared then.
        if (ec) throw CVTError::platform("FileSystem", ec.value(), ec.message());
        transaction.remove_all<CVTIcon>();
        return true;
    }
};

// Avatars count as on only for the stored integer 1. A missing preference, another number or a
// value of another type all count as off.
bool show_icons() {
    auto value = CVTPreferenceData::shared().get_value("pref_show_icons");
    const long long* number = value ? std::get_if<long long>(&*value) : nullptr;
    return number && *number == 1;
}

}  // namespace

// The list's order is the order in which a fetch job asks: contacts, Gmail, Gravatar, storage.
// Each maker builds a new operation per call, because an operation carries the state of a single
// run.
std::vector<CVTIconSourceMaker> default_icon_sources() {
    return {[](const CVTIconShadow& shadow) {
                auto op = make_op<CVTIconContactOperation>();
                op->mail = shadow.mail;
                return op;
            },
            [](const CVTIconShadow& shadow) {
                auto op = make_op<CVTIconGmailOperation>();
                op->mail_icon = shadow;
                return op;
            },
            [](const CVTIconShadow& shadow) {
                auto op = make_op<CVTIconGravatarOperation>();
                op->mail = shadow.mail;
                return op;
            },
            [](const CVTIconShadow& shadow) {
                auto op = make_op<CVTIconStorageOperation>();
                op->mail = shadow.mail;
                return op;
            }};
}

CVTIconManager& CVTIconManager::shared() { return shared_object<CVTIconManager>(); }

CVTIconManager::CVTIconManager() {
    gir_cache_.count_limit = cache_limit;
    failed_cache_.count_limit = cache_limit;
}

CVTIconManager::~CVTIconManager() {
    for (auto* queue : {fetch_icon_queue_.get(), reset_icon_queue_.get(), get_icon_queue_.get()}) {
        // The completion blocks hold a bare this, so cancelling is not enough: a block that is
        // already running still uses the manager's members, and the wait lets it end first.
        queue->cancel_all_operations();
        queue->wait_until_all_finished();
    }
}

void CVTIconManager::set_icon_path(std::string path) {
    std::lock_guard lock(mutex_);
    icon_path_ = std::move(path);
}

std::optional<std::string> CVTIconManager::icon_path() const {
    std::lock_guard lock(mutex_);
    return icon_path_;
}

std::optional<std::string> CVTIconManager::source_path(icon_module_type type) const {
    std::lock_guard lock(mutex_);
    switch (type) {
        case icon_module_type::icon_contacts: return contacts_path_;
        case icon_module_type::icon_gravatar: return gravatar_path_;
        case icon_module_type::icon_gmail: return gmail_path_;
        case icon_module_type::icon_storage: return storage_path_;
    }
    // Reached only by a value outside the four cases; a source whose folder is not prepared yet
    // returns its empty field above.
    return std::nullopt;
}

std::optional<std::string> CVTIconManager::person_path() const {
    std::lock_guard lock(mutex_);
    return person_path_;
}

// With the root "/data/icons" the contact folder becomes "/data/icons/Contact", and the other four
// follow the same pattern. Without a root nothing is changed.
void CVTIconManager::create_icon_folders() {
    auto root = icon_path();
    if (!root) return;
    const std::pair<const char*, std::optional<std::string> CVTIconManager::*> folders[] = {
        {"Contact", &CVTIconManager::contacts_path_}, {"Gravatar", &CVTIconManager::gravatar_path_},
        {"Gmail", &CVTIconManager::gmail_path_},      {"Storage", &CVTIconManager::storage_path_},
        {"Person", &CVTIconManager::person_path_}};
    for (const auto& [name, field] : folders) {
        std::string folder = (fs::path(*root) / name).string();
        {
            // The lock covers just the assignment, so other threads can read paths while the disk
            // is busy. The path is stored before its folder is created and stays stored if that
            // fails.
            std::lock_guard lock(mutex_);
            this->*field = folder;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            log_error("cannot create path " + ec.message());
            // The folders after the failing one keep their former paths, and the person module is
            // not given a new one.
            return;
        }
    }
    person_module_->set_path(person_path());
}

// Affects fetches started later; a job that was already created works on its own copy of the list.
void CVTIconManager::set_sources(std::vector<CVTIconSourceMaker> sources) {
    std::lock_guard lock(mutex_);
    sources_ = std::move(sources);
}

void CVTIconManager::deliver(const std::optional<CVTGetIconResult>& answer, const std::string& asked,
                             const Completion& completion) {
    if (!completion) return;
    // An answer counts for the caller who asked with exactly the stored mail, and only with a picture.
    if (answer && answer->ir_mail == asked && answer->ir_image) return completion(answer);
    completion(std::nullopt);
}

void CVTIconManager::get_icon(const std::string& mail, const std::string& name, bool bw, bool fetch_if_missing,
                              Completion completion) {
    // The caches and the lookup use the normalised mail, while deliver compares with the caller's
    // spelling, so both forms are carried along.
    const std::string key = normalised_key(mail);
    if (!active.load()) return deliver(std::nullopt, mail, completion);
    std::optional<CVTGetIconResult> cached;
    {
        std::lock_guard lock(mutex_);
        cached = gir_cache_.object_for_key(key);
        // A hit in failed_cache_ also ends the request: its initials picture, if it has one, is
        // delivered, and neither a lookup nor another fetch starts, even with fetch_if_missing.
        if (!cached) cached = failed_cache_.object_for_key(key);
    }
    if (cached) return deliver(cached, mail, completion);

    CVTGetIconInfo info;
    info.mail = key;
    info.user_name = normalised_key(name);
    info.bw = bw;
    info.icon_size = icon_size;
    info.icon_path = icon_path();
    info.icon_extension = icon_extension;
    info.gmail_path = source_path(icon_module_type::icon_gmail);
    info.person_module = person_module_;
    auto lookup = make_op<CVTIconGetOperation>();
    lookup->icon_info = std::move(info);
    lookup->set_queue_priority(QueuePriority::very_low);
    // The block is stored in the operation itself, so a strong pointer in it would form a cycle
    // that keeps the operation alive.
    std::weak_ptr<CVTIconGetOperation> weak = lookup;
    lookup->complete_block = [this, weak, fetch_if_missing, mail, completion = std::move(completion)](const auto&) {
        if (auto op = weak.lock()) lookup_finished(op, fetch_if_missing, mail, completion);
    };
    get_icon_queue_->add_operation(lookup);
}

void CVTIconManager::lookup_finished(const std::shared_ptr<CVTIconGetOperation>& lookup, bool fetch_if_missing,
                                     const std::string& asked, const Completion& completion) {
    if (auto error = lookup->error()) {
        log_error("get_icon " + error->text());
        CVTGetIconResult failed;
        failed.ir_mail = normalised_key(asked);
        failed.ir_error = error;
        // This answer has no picture, so the caller receives nothing. It is not cached either, and
        // the next request runs a new lookup.
        return deliver(failed, asked, completion);
    }
    auto answer = lookup->typed_result();
    if (!answer) return deliver(std::nullopt, asked, completion);
    const std::string key = answer->ir_mail.value_or("");
    bool fetch = false;
    {
        std::lock_guard lock(mutex_);
        if (answer->ir_image && !answer->ir_person) {
            gir_cache_.set_object(key, *answer);
        } else if (fetch_if_missing) {
            failed_cache_.set_object(key, *answer);
            fetch = true;
        }
    }
    // fetch_icon takes the mutex itself, so calling it inside the block above would deadlock. The
    // caller does not wait for the fetch: it gets the present answer now, and a saved picture is
    // announced later.
    if (fetch) fetch_icon(key);
    deliver(answer, asked, completion);
}

void CVTIconManager::get_icon_on_main(const std::string& mail, const std::string& name, bool bw,
                                      bool fetch_if_missing, MainCompletion completion) {
    get_icon(mail, name, bw, fetch_if_missing, [completion = std::move(completion)](std::optional<CVTGetIconResult> answer) {
        main_queue::run_or_async([completion, answer = std::move(answer)] {
            if (!completion) return;
            // A null picture with an absent is_person means that nothing was found; deliver lets
            // no answer without a picture through.
            if (!answer) return completion(nullptr, std::nullopt, std::nullopt);
            completion(answer->ir_image, answer->ir_person, answer->ir_path);
        });
    });
}

void CVTIconManager::fetch_icon(const std::string& mail) {
    // The user turned avatars off: no sender's address leaves for any service.
    if (!show_icons()) return;
    const std::string key = normalised_key(mail);
    std::vector<CVTIconSourceMaker> sources;
    {
        std::lock_guard lock(mutex_);
        // The insert tests and claims the mail in one step under the lock, so two threads cannot
        // both start a job for it. The claim uses the normalised key, which makes different
        // spellings of a mail share one job.
        if (!fetch_check_.insert(key).second) return;
        sources = sources_;
    }
    auto job = make_op<CVTIconFetchOperation>();
    job->icon_path = icon_path();
    job->icon_size = icon_size;
    job->icon_extension = icon_extension;
    job->force_mail = mail;
    job->sources = std::move(sources);
    std::weak_ptr<CVTIconFetchOperation> weak = job;
    job->complete_block = [this, weak, key](const auto&) {
        auto op = weak.lock();
        if (op && op->error()) {
            log_error("fetch_table_icon " + op->error()->text());
        } else if (auto saved = op ? op->typed_result() : std::nullopt; saved && saved->saved) {
            {
                std::lock_guard lock(mutex_);
                // Both caches must forget the mail before the announcement, or an observer asking
                // again would be given the old answer. The lock ends before the post, since an
                // observer may call get_icon directly.
                gir_cache_.remove_object(saved->mail);
                failed_cache_.remove_object(saved->mail);
            }
            post_icon_downloaded(saved->mail);
        }
        std::lock_guard lock(mutex_);
        // The claim is released after success, failure and an empty result alike; if it stayed,
        // this mail could not be fetched again.
        fetch_check_.erase(key);
    };
    fetch_icon_queue_->add_operation(job);
}

void CVTIconManager::post_icon_downloaded(const std::string& mail) {
    NotificationCenter::default_center().post(icon_downloaded_noty, this, {{"mail", mail}});
}

void CVTIconManager::reset_icons(std::function<void(std::optional<CVTError>)> completion) {
    // Set before the reset is queued, so that new requests neither start lookups nor receive
    // pictures that are about to be deleted.
    active = false;
    auto reset = make_op<CVTResetIconDataOperation>();
    reset->icon_path = icon_path();
    std::weak_ptr<CVTResetIconDataOperation> weak = reset;
    reset->complete_block = [this, weak, completion = std::move(completion)](const auto&) {
        auto op = weak.lock();
        auto error = op ? op->error() : std::nullopt;
        {
            std::lock_guard lock(mutex_);
            failed_cache_.remove_all_objects();
            gir_cache_.remove_all_objects();
        }
        person_module_->forget_pictures();
        // The reset removed the whole icons folder, so its subfolders have to exist again before
        // active lets lookups in. This block also runs after a failed reset, whose error goes to
        // the completion.
        create_icon_folders();
        active = true;
        // Every shown picture may be gone: an announcement without an address asks all of them again.
        NotificationCenter::default_center().post(icon_downloaded_noty, this);
        if (completion) completion(error);
    };
    reset_icon_queue_->add_operation(reset);
}

std::size_t CVTIconManager::cached_count() const {
    std::lock_guard lock(mutex_);
    return gir_cache_.count();
}

std::size_t CVTIconManager::failed_count() const {
    std::lock_guard lock(mutex_);
    return failed_cache_.count();
}

void CVTIconManager::wait_until_idle() const {
    // A lookup can queue a fetch, and the announcement of a fetch can make observers start new
    // lookups, so the lookup queue is waited for a second time after the fetch queue.
    for (auto* queue : {reset_icon_queue_.get(), get_icon_queue_.get(), fetch_icon_queue_.get(), get_icon_queue_.get()}) {
        queue->wait_until_all_finished();
    }
}

}  // namespace vantor
