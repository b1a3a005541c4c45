// A Gmail message in format "full" as JSON text, turned into records the way a synchronisation does: stored
// as new (addresses, Message-IDs, folders, thread, bodies, attachment records and their files), stored
// again as a refresh, then deleted. Each input's transaction is thrown away, so every input meets the same
// store, and nothing it wrote may be left in the files folder afterwards.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Content/Parsing/CVTMessageUtility.h"
#include "Content/Parsing/CVTSearchInfo.h"
#include "Core/Config/CVTConfig.h"
#include "FuzzInput.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/VantorModel.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

struct Abandon {};

// A store in a temporary home with one account and its system folders.
struct FuzzStore {
    test::TempHome home;
    std::shared_ptr<os::ObjectStore> store;
    os::ObjectID owner;
    fs::path files;

    FuzzStore() {
        CVTConfig::shared().reset();
        CVTConfig::shared().create_folder_tree(app_support_folder_name);
        files = *CVTConfig::shared().app_file_path;
        store = os::ObjectStore::open({fs::path(*CVTConfig::shared().app_data_path) / "fuzz.sqlite", vantor_model(),
                                       vantor_migrations()});
        owner = store->perform_and_wait([](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            account->set_mail("me@vantor.test");
            account->set_accountType(raw_value(account_type::gmail));
            account->set_accountState(raw_value(account_state::enabled));
            const std::pair<const char*, folder_type> labels[] = {
                {"INBOX", folder_type::inbox}, {"UNREAD", folder_type::unread}, {"STARRED", folder_type::starred},
                {"SENT", folder_type::sent},   {"DRAFT", folder_type::draft},   {"SPAM", folder_type::spam},
                {"TRASH", folder_type::trash}, {"IMPORTANT", folder_type::important}, {"Label_1", folder_type::generic}};
            for (auto& [label, type] : labels) {
                auto folder = t.create<CVTFolder>();
                folder->set_account(account);
                folder->set_folderType(raw_value(type));
                folder->set_gmailLabelId(std::string(label));
                folder->set_path(std::string(label));
            }
            return account->object_id();
        });
    }

    bool files_left() const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(files, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file()) return true;
        }
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = gmail::Message::from_text(fuzz::text(data, size));
    if (!message) return 0;
    static FuzzStore fuzz_store;
    try {
        fuzz_store.store->perform_and_wait([&](os::Transaction& t) {
            auto account = t.fetch_existing<CVTAccount>(fuzz_store.owner);
            auto created = CVTMessageUtility::create_or_update_message(*message, account, nullptr, t);
            CVTSearchInfo search;
            search.search_index = 7;
            search.suggestion = true;
            auto refreshed = CVTMessageUtility::create_or_update_message(*message, account, &search, t);
            // A message with an identity is found again: a refresh never makes a second record of it.
            if (message->id && created && refreshed != created) std::abort();
            if (refreshed) CVTMessageUtility::delete_message(refreshed, false, t);
            throw Abandon{};
        });
    } catch (const Abandon&) {
    }
    // Files written for records that never landed are gone with them.
    if (fuzz_store.files_left()) std::abort();
    return 0;
}
