/*
 * Walks the files folder from the top down and deletes the folders that have no record in the
 * store. Accounts come first, then the message and signature folders inside the accounts that were
 * kept, then the attachment folders inside those. What survives one level is where the next one
 * searches, so nothing under a deleted folder is looked up. One Sweep object carries the store,
 * the time limit and the running count through the levels.
 */
#include "CVTFileFolderSweep.h"

#include <algorithm>
#include <set>
#include <string>

#include "Core/Singletons/Log.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSignature.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {
// Names per lookup: well below SQLite's limit on bound values.
constexpr std::size_t lookup_chunk = 500;

// Lists direct subfolders only. Symbolic links are left out, so the sweep does not descend through
// one. A folder that is missing or cannot be read gives an empty list, and an error midway ends
// the list with what was found so far.
std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) out.push_back(it->path());
    }
    return out;
}

// A folder on disk and the zguid of the record that would own it.
struct Candidate {
    fs::path folder;
    std::string zguid;
};

class Sweep {
public:
    Sweep(os::ObjectStore& store, fs::file_time_type changed_before) : store_(store), changed_before_(changed_before) {}
    int removed = 0;

    // Removes the candidates no record of the entity owns; returns the others.
    std::vector<fs::path> keep_owned(const char* entity, const std::vector<Candidate>& candidates) {
        std::set<std::string> owners = existing(entity, candidates);
        std::vector<fs::path> kept;
        for (const auto& candidate : candidates) {
            // A folder that is too new is kept without asking the store, and its subfolders are
            // still examined at the next level.
            if (owners.contains(candidate.zguid) || !old_enough(candidate.folder)) {
                kept.push_back(candidate.folder);
            } else {
                remove(candidate.folder);
            }
        }
        return kept;
    }

private:
    // The zguids among the candidates' that have a record, looked up in chunks.
    std::set<std::string> existing(const char* entity, const std::vector<Candidate>& candidates) {
        std::vector<std::string> names;
        for (const auto& candidate : candidates) {
            if (old_enough(candidate.folder)) names.emplace_back(candidate.zguid);
        }
        std::set<std::string> out;
        // With 1200 names this runs three lookups, of 500, 500 and 200; with none the store is not
        // asked at all.
        for (std::size_t begin = 0; begin < names.size(); begin += lookup_chunk) {
            std::vector<std::string> chunk(names.begin() + static_cast<std::ptrdiff_t>(begin),
                                         names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), begin + lookup_chunk)));
            auto found = store_.perform_and_wait([&](os::Transaction& t) {
                return t.fetch_attributes(os::FetchRequest(entity).where(CVTBase::k_zguid.in(chunk)), {CVTBase::k_zguid.path()});
            });
            for (auto& row : found) {
                if (auto zguid = row[CVTBase::k_zguid.path()].as_text()) out.insert(*zguid);
            }
        }
        return out;
    }

    // A folder whose time cannot be read counts as too new, as does one changed exactly at the
    // limit, so doubt keeps it.
    bool old_enough(const fs::path& folder) const {
        std::error_code ec;
        auto changed = fs::last_write_time(folder, ec);
        return !ec && changed < changed_before_;
    }

    // Deletes the whole tree. A failure is logged and not counted, and the sweep goes on with the
    // next candidate.
    void remove(const fs::path& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            log_error("sweep_file_folders " + folder.string() + " " + ec.message());
        } else {
            ++removed;
        }
    }

    os::ObjectStore& store_;
    fs::file_time_type changed_before_;
};

std::vector<Candidate> candidates_in(const fs::path& folder, std::string_view strip_prefix = {}) {
    std::vector<Candidate> out;
    for (auto& sub : folders_in(folder)) {
        std::string name = sub.filename().string();
        // Only the zguid loses the prefix, since records are looked up without it; the path keeps
        // the name on disk.
        if (!strip_prefix.empty() && name.starts_with(strip_prefix)) name.erase(0, strip_prefix.size());
        out.push_back({sub, std::move(name)});
    }
    return out;
}

std::vector<Candidate> candidates_in_each(const std::vector<fs::path>& folders, const char* sub = nullptr,
                                          std::string_view strip_prefix = {}) {
    std::vector<Candidate> out;
    for (const auto& folder : folders) {
        auto more = candidates_in(sub ? folder / sub : folder, strip_prefix);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}
}  // namespace

int CVTFileFolderSweep::remove_unowned_folders(os::ObjectStore& store, const fs::path& files_folder,
                                               fs::file_time_type changed_before) {
    Sweep sweep(store, changed_before);
    try {
        auto accounts = sweep.keep_owned(CVTAccount::entity_name, candidates_in(files_folder));
        auto messages = sweep.keep_owned(
            CVTMessage::entity_name,
            candidates_in_each(accounts, CVTPathUtility::messages_folder_name, CVTPathUtility::local_message_prefix));
        auto signatures =
            sweep.keep_owned(CVTSignature::entity_name, candidates_in_each(accounts, CVTPathUtility::signatures_folder_name));
        // Attachment folders lie one level below messages and signatures alike, so both lists are
        // searched together.
        messages.insert(messages.end(), signatures.begin(), signatures.end());
        sweep.keep_owned(CVTAttachment::entity_name, candidates_in_each(messages));
    } catch (const std::exception& error) {
        // An exception skips the remaining levels, but folders already removed stay counted.
        log_warn(std::string("sweep_file_folders stopped: ") + error.what());
    }
    if (sweep.removed > 0) log_info("sweep_file_folders removed " + std::to_string(sweep.removed));
    return sweep.removed;
}

}  // namespace vantor
