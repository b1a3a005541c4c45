// The services settings file through its key-file reader and the Google and local information settings that
// read their groups from it. The readers take a path: the input is written to a file of this process first.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Accounts/Google/GoogleSettingsFile.h"
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "Core/Config/ServicesSettingsFile.h"
#include "FuzzInput.h"

using namespace vantor;

namespace {
const std::filesystem::path& input_file() {
    static const auto path = fuzz::scratch_folder("services") / ServicesSettingsFile::file_name;
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = input_file();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    if (auto file = ServicesSettingsFile::load(path)) {
        file->value("google", "client_id");
        file->value("sign_in", "");
    }
    load_google_settings(path);
    LocalInfoSettings::load(path);
    return 0;
}
