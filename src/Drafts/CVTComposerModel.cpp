#include "CVTComposerModel.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTComposerAttachment CVTComposerAttachment::from_file(const std::filesystem::path& file, long long size) {
    CVTComposerAttachment attachment;
    attachment.added_from_start = true;
    attachment.name = file.filename().string();
    attachment.size = size;
    attachment.local_url = file;
    return attachment;
}

namespace {
// The services' composer request; only logged until the composer registers itself.
struct ComposeCustom {
    std::function<void(const CVTComposerInfoBag&)> handler = [](const CVTComposerInfoBag& bag) {
        log_verbose("compose_custom " + std::to_string(bag.ci_attachments.size()));
    };
};
}  // namespace

std::function<void(const CVTComposerInfoBag&)>& CVTComposeService::compose_custom() {
    return shared_object<ComposeCustom>().handler;
}

}  // namespace vantor
