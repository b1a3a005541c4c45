// The reader's selection rendered to one page file: the empty-folder page, the page of no selection, the page
// of several threads, or one thread's page with its first and newest two messages.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/ObjectStore/Value.h"
#include "Reader/Render/CVTRenderResult.h"

namespace vantor {

class CVTFolder;
class CVTMessage;
class CVTThread;

class CVTThreadMacWebDetailDataOperation : public CVTDataOperation<CVTRenderResult> {
public:
    // Set by the creator before the operation is queued; records are fetched again inside the transaction.
    std::vector<os::ObjectID> threads;
    bool inbox_vantor = false;
    std::optional<os::ObjectID> current_folder;
    std::optional<std::string> inbox_vantor_image_path;
    std::optional<std::string> inbox_vantor_credit;  // "@author" of the picture, drawn under it
    int load_remote_images = 0;  // 1: remote images of the messages may load

    CVTRenderResult run(os::Transaction& transaction) override;
    CVTRenderResult create_html(os::Transaction& transaction);

    static CVTRenderResult vantor_render(const std::filesystem::path& render_folder,
                                         const std::optional<std::string>& picture,
                                         const std::optional<std::string>& credit = std::nullopt);
    static CVTRenderResult void_render(const std::filesystem::path& render_folder);
    static CVTRenderResult multiple_render(const std::filesystem::path& render_folder, std::size_t count);

    struct Blocks {
        std::string first;
        bool has_hidden = false;
        std::string remaining;
    };
    // messages holds every position of the thread; only the first and the newest two need records.
    static Blocks render_thread_blocks(const std::vector<std::shared_ptr<CVTMessage>>& messages,
                                       const std::filesystem::path& folder, int load_remote_images);
    static std::string table_html(const Blocks& blocks, const std::vector<std::shared_ptr<CVTMessage>>& messages,
                                  const CVTThread& thread, const std::shared_ptr<CVTFolder>& folder,
                                  int load_remote_images);
    static CVTRenderResult write_body(const std::string& page, const std::filesystem::path& folder);
    // The thread's label chips: labels the user sees beside the current folder, less those a pending action is
    // taking away.
    static std::string labels_html(const CVTThread& thread, const std::shared_ptr<CVTFolder>& current_folder);
};

}  // namespace vantor
