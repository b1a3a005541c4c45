#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Layers/Image.h"

namespace vantor {

class CVTMessage;

// What the lists, the reader and the interface commands ask of the avatars: the sender's picture of a message.
class CVTIconCellUtility {
public:
    // The sender's mail and full name (empty when the address has none); (none, none) without a from address
    // or a mail.
    static std::pair<std::optional<std::string>, std::optional<std::string>> icon_sender(const CVTMessage& message);

    // Whether a fetch may ask the services about this message's sender: avatars shown, and not a message in Spam.
    static bool may_fetch(const CVTMessage& message);

    // Answers, on the main thread, what the avatar manager shows for the sender as layer contents (its picture,
    // else its initials picture; none without a sender address or while the manager cannot answer) and whether
    // the answer is final: a picture, or nothing more will come of this request (a fetch was started, or none
    // may be). The pixels are made off the main thread and kept with the manager's cached picture, so rows of
    // one sender share them. A picture that a fetch stores later is announced by "icon_downloaded_noty".
    static void load_message_icon(const std::shared_ptr<CVTMessage>& message, bool black_white, bool fetch,
                                  std::function<void(std::shared_ptr<layers::Image> picture, bool final)> completion);

    // Answers, on the main thread, the file of what the avatar manager shows for the message's sender: its picture,
    // else its initials picture; none only without a sender address or when nothing could be drawn.
    static void load_sender_picture(const std::shared_ptr<CVTMessage>& message, bool fetch,
                                    std::function<void(std::optional<std::filesystem::path> picture)> completion);

    // The initials picture of an address and name (the avatar manager's letter on its colour) as PNG bytes;
    // nothing when neither gives a letter.
    static std::optional<std::string> initials_png(const std::string& mail, const std::string& name);
};

}  // namespace vantor
