// The services settings file through its key-file reader and the Google and local information settings that
// read their groups from it. The readers take a path: the input is written to a file of this process first.
#include <unistd.h>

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
// Kept for the whole run (never destroyed) so that the clean-up at exit can still name it.
const std::filesystem::path& input_file() {
    static const auto* path = [] {
        // In memory where the system has such a folder: a disk write per input slows the run tenfold.
        std::error_code error;
        auto base = std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                        ? std::filesystem::path("/dev/shm")
                        : std::filesystem::temp_directory_path();
        auto folder = base / ("vantor-fuzz-services-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::atexit([] { std::filesystem::remove_all(input_file().parent_path()); });
        return new std::filesystem::path(folder / ServicesSettingsFile::file_name);
    }();
    return *path;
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
