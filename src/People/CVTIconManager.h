#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "CVTIconFetchOperation.h"
#include "CVTIconGetOperation.h"
#include "CVTPersonModuleIcon.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/MemoryCache.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// The avatar manager: the one place that answers the picture of a sender. It owns the icons folder and its
// layout, the caches of lookup answers, the mails whose fetch is under way and the queues of lookups, fetches
// and resets. Safe to call from any thread.
class CVTIconManager {
public:
    static constexpr const char* icon_downloaded_noty = "icon_downloaded_noty";
    static constexpr double icon_size = 32.0;
    static constexpr const char* icon_extension = "png";
    static constexpr std::size_t cache_limit = 200;

    using Completion = std::function<void(std::optional<CVTGetIconResult>)>;
    // The picture, whether it is an initials picture (absent exactly when there is no answer) and its file.
    using MainCompletion =
        std::function<void(AvatarImagePtr image, std::optional<bool> is_person, std::optional<std::string> path)>;

    static CVTIconManager& shared();
    CVTIconManager();
    ~CVTIconManager();

    void set_icon_path(std::string path);
    std::optional<std::string> icon_path() const;
    // The folder of a source, or the "Person" folder; none before the folders are prepared.
    std::optional<std::string> source_path(icon_module_type type) const;
    std::optional<std::string> person_path() const;
    const std::shared_ptr<CVTPersonModuleIcon>& person_module() const { return person_module_; }

    // Creates the source folders and "Person" under the icons folder; the first failure stops it.
    void create_icon_folders();
    std::atomic<bool> active{false};

    // Answers from the caches, else through a lookup; with fetch_if_missing a sender without a picture gets one
    // fetch job. The completion runs where the lookup finishes, or at once for a cache hit or while inactive.
    void get_icon(const std::string& mail, const std::string& name, bool bw, bool fetch_if_missing,
                  Completion completion);
    // The same, answered on the main thread.
    void get_icon_on_main(const std::string& mail, const std::string& name, bool bw, bool fetch_if_missing,
                          MainCompletion completion);
    // Starts one fetch job for the mail unless one is queued or running for it. No request leaves while
    // "pref_show_icons" is off.
    void fetch_icon(const std::string& mail);
    void post_icon_downloaded(const std::string& mail);
    // Empties the icons folder, the CVTIcon records and both caches, then prepares the folders again; the
    // completion receives the reset's error or nothing. Requests meanwhile answer nothing.
    void reset_icons(std::function<void(std::optional<CVTError>)> completion = {});

    // The sources fetch jobs ask, in order (tests put their own).
    void set_sources(std::vector<CVTIconSourceMaker> sources);

    // For tests and the benchmark: the cache sizes, and waiting for the queues.
    std::size_t cached_count() const;
    std::size_t failed_count() const;
    void wait_until_idle() const;

private:
    void deliver(const std::optional<CVTGetIconResult>& answer, const std::string& asked, const Completion& completion);
    void lookup_finished(const std::shared_ptr<CVTIconGetOperation>& lookup, bool fetch_if_missing,
                         const std::string& asked, const Completion& completion);

    mutable std::mutex mutex_;
    std::optional<std::string> icon_path_;
    std::optional<std::string> contacts_path_, gravatar_path_, gmail_path_, storage_path_, person_path_;
    std::shared_ptr<CVTPersonModuleIcon> person_module_ = std::make_shared<CVTPersonModuleIcon>();
    MemoryCache<std::string, CVTGetIconResult> gir_cache_;
    MemoryCache<std::string, CVTGetIconResult> failed_cache_;
    std::set<std::string> fetch_check_;
    std::vector<CVTIconSourceMaker> sources_ = default_icon_sources();
    std::shared_ptr<OperationQueue> fetch_icon_queue_ = OperationQueue::make("fetch_icon_queue", 1);
    std::shared_ptr<OperationQueue> reset_icon_queue_ = OperationQueue::make("reset_icon_queue", 1);
    std::shared_ptr<OperationQueue> get_icon_queue_ = OperationQueue::make("get_icon_queue", 1);
};

}  // namespace vantor
