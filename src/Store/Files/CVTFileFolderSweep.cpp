#include "CVTFileFolderSweep.h"

#include <set>
#include <string>

#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSignature.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {
struct Owners {
    std::set<std::string> accounts, messages, signatures, attachments;
};

std::set<std::string> zguids_of(os::Transaction& transaction, const char* entity) {
    std::set<std::string> out;
    for (auto& row : transaction.fetch_attributes(os::FetchRequest(entity), {"zguid"})) {
        if (auto zguid = row["zguid"].as_text()) out.insert(*zguid);
    }
    return out;
}

std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) out.push_back(it->path());
    }
    return out;
}

class Sweep {
public:
    explicit Sweep(const Owners& owners) : owners_(owners) {}
    int removed = 0;

    void account_folder(const fs::path& folder) {
        if (!owned(owners_.accounts, folder.filename().string(), folder)) return;
        for (auto& message : folders_in(folder / "AMessages")) {
            std::string name = message.filename().string();
            if (name.starts_with("local_")) name.erase(0, 6);
            if (owned(owners_.messages, name, message)) attachment_folders(message);
        }
        for (auto& signature : folders_in(folder / "ASignatures")) {
            if (owned(owners_.signatures, signature.filename().string(), signature)) attachment_folders(signature);
        }
    }

private:
    void attachment_folders(const fs::path& owner) {
        for (auto& attachment : folders_in(owner)) owned(owners_.attachments, attachment.filename().string(), attachment);
    }

    // Whether a record owns the folder; removes it when none does.
    bool owned(const std::set<std::string>& zguids, const std::string& name, const fs::path& folder) {
        if (zguids.contains(name)) return true;
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            log_error("sweep_file_folders " + folder.string() + " " + ec.message());
        } else {
            ++removed;
        }
        return false;
    }

    const Owners& owners_;
};
}  // namespace

int CVTFileFolderSweep::remove_unowned_folders(os::ObjectStore& store, const fs::path& files_folder) {
    auto owners = store.perform_and_wait([](os::Transaction& t) {
        Owners o;
        o.accounts = zguids_of(t, CVTAccount::entity_name);
        o.messages = zguids_of(t, CVTMessage::entity_name);
        o.signatures = zguids_of(t, CVTSignature::entity_name);
        o.attachments = zguids_of(t, CVTAttachment::entity_name);
        return o;
    });
    Sweep sweep(owners);
    for (auto& account : folders_in(files_folder)) sweep.account_folder(account);
    if (sweep.removed > 0) log_info("sweep_file_folders removed " + std::to_string(sweep.removed));
    return sweep.removed;
}

}  // namespace vantor
