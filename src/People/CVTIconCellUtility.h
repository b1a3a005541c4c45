#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vantor {

class CVTMessage;

// What the lists and the reader ask of the avatars: the sender's picture of a message.
class CVTIconCellUtility {
public:
    // Answers the picture's file or none, and whether the answer is final. The avatar sources (contacts,
    // Gravatar, Gmail) are not there yet, so every answer is a final none: "not available", and rows keep
    // their initials.
    static void load_message_icon(const std::shared_ptr<CVTMessage>& message, bool black_white, bool fetch,
                                  std::function<void(std::optional<std::filesystem::path> picture, bool final)> completion);
};

}  // namespace vantor
