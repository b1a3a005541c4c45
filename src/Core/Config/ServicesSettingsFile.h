#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// "services.ini" in the Preferences folder: every host, key and sign-in switch the client reads, by group
// ("google", "local_info", "sign_in"). Values are trimmed of surrounding blanks.
class ServicesSettingsFile {
public:
    static constexpr const char* file_name = "services.ini";

    // The file in the configuration's Preferences folder; none before the configuration has its folders.
    static std::optional<std::filesystem::path> default_path();
    // A missing file reads as empty. A file that cannot be read, is not UTF-8, has a line of no form the
    // key-file format knows or a value it cannot read is an error (FileSystem domain) that names the line.
    static std::expected<ServicesSettingsFile, CVTError> load(const std::filesystem::path& file);

    std::optional<std::string> value(const std::string& group, const std::string& key) const;
    // Overwrites the field when the group has the key; leaves it as it is otherwise.
    void read(const std::string& group, const std::string& key, std::string& field) const;

    // The error the settings readers report for a bad value.
    static CVTError error(const std::string& text);

private:
    std::map<std::string, std::map<std::string, std::string>> groups_;
};

}  // namespace vantor
