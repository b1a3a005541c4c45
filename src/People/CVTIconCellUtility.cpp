/*
 * Gets the picture for a message's sender from the icon manager and hands it to the message views.
 * Both loading methods first reduce the message to an address and a name, then let may_fetch
 * decide whether a service may be asked at all, and answer through a completion on the main queue.
 * A message without a usable sender is answered with nothing instead of being dropped, so a
 * waiting view always hears back. initials_png is separate: it returns its PNG bytes directly.
 */
#include "CVTIconCellUtility.h"

#include "CVTIconManager.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

std::pair<std::optional<std::string>, std::optional<std::string>> CVTIconCellUtility::icon_sender(
    const CVTMessage& message) {
    // A record of no store has no sender to read.
    if (!message.object_id().valid()) return {std::nullopt, std::nullopt};
    auto from = message.from();
    if (!from || !from->mail()) return {std::nullopt, std::nullopt};
    // A missing name becomes an empty string, so an address without a name still gets a picture;
    // only a missing address gives nothing.
    return {from->mail(), from->fullName().value_or("")};
}

// Fetching needs an explicit yes: a preference that is missing, of another type or other than 1
// counts as no.
bool CVTIconCellUtility::may_fetch(const CVTMessage& message) {
    auto value = CVTPreferenceData::shared().get_value("pref_show_icons");
    const long long* number = value ? std::get_if<long long>(&*value) : nullptr;
    return number && *number == 1 && message.spam() != 1;
}

void CVTIconCellUtility::load_message_icon(const std::shared_ptr<CVTMessage>& message, bool black_white, bool fetch,
                                           std::function<void(std::shared_ptr<layers::Image>, bool)> completion) {
    auto [mail, name] = message ? icon_sender(*message) : std::pair<std::optional<std::string>, std::optional<std::string>>{};
    if (!mail) {
        // Final, since without an address another request could not do better.
        if (completion) main_queue::run_or_async([completion] { completion(nullptr, true); });
        return;
    }
    // A sender in Spam never reaches a service, nor does anyone while avatars are off: such an answer is final.
    const bool allowed = may_fetch(*message);
    // Narrowed before the lookup, and the callback below captures this narrowed value, not the
    // caller's wish.
    fetch = fetch && allowed;
    // The lookup's thread makes the layer pixels; a cached answer comes at once with its pixels already made.
    CVTIconManager::shared().get_icon(
        *mail, name.value_or(""), black_white, fetch,
        [completion, fetch, allowed](std::optional<CVTGetIconResult> answer) {
            if (!completion) return;
            auto image = answer && answer->ir_image ? answer->ir_image->layer_image() : nullptr;
            // Final tells the caller that asking again with fetch would bring nothing better. An
            // allowed sender asked without fetch gets false when there is no image or only one
            // marked ir_person; the same request with fetch gets true whatever came back. For a
            // spam message it is true even with a null image.
            const bool final = (image && !answer->ir_person) || fetch || !allowed;
            main_queue::run_or_async([completion, image = std::move(image), final] { completion(image, final); });
        });
}

void CVTIconCellUtility::load_sender_picture(const std::shared_ptr<CVTMessage>& message, bool fetch,
                                             std::function<void(std::optional<std::filesystem::path>)> completion) {
    if (!completion) return;
    auto [mail, name] = message ? icon_sender(*message) : std::pair<std::optional<std::string>, std::optional<std::string>>{};
    if (!mail) return main_queue::run_or_async([completion] { completion(std::nullopt); });
    CVTIconManager::shared().get_icon_on_main(
        *mail, name.value_or(""), false, fetch && may_fetch(*message),
        [completion](AvatarImagePtr image, std::optional<bool>, std::optional<std::string> path) {
            // The caller gets a file, so a picture that exists only in memory counts as none.
            completion(image && path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
        });
}

std::optional<std::string> CVTIconCellUtility::initials_png(const std::string& mail, const std::string& name) {
    // No key means that no initials can be made from this address and name. The key is also what
    // draw_icon needs if the lookup below yields no image.
    auto key = CVTPersonModuleIcon::person_icon_key(mail, name, false);
    if (!key) return std::nullopt;
    const auto& module = CVTIconManager::shared().person_module();
    auto person = module->person_icon(mail, name, false);
    // Without its folder on disk the picture is drawn all the same.
    auto image = person && person->image ? person->image : module->draw_icon(*key);
    if (!image) return std::nullopt;
    return png_data(*image);
}

}  // namespace vantor
