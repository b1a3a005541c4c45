/*
 * Finds the picture and credit for an empty folder. load_index reads the day entries shipped in
 * bundle_folder, and create_cache_folder sets the folder where the day's file is looked for;
 * current_image needs both for the day's picture and otherwise takes a random shipped one. Both
 * ways end in load_image, which also records the name and author last chosen.
 */
#include "CVTInboxVantorImageManager.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/System/ProgramFolders.h"


namespace vantor {

namespace fs = std::filesystem;

namespace {
constexpr const char* folder_name = "InboxVantorImages";
constexpr const char* index_name = "index.txt";
}  // namespace

CVTInboxVantorImageManager& CVTInboxVantorImageManager::shared() {
    return shared_object<CVTInboxVantorImageManager>();
}

CVTInboxVantorImageManager::CVTInboxVantorImageManager()
    : bundle_folder(paths::program_resources() / folder_name), random_index([](std::size_t count) {
          // The range is inclusive, hence count - 1; count must be at least 1, which
          // random_resource_image ensures by returning early on an empty list.
          static std::mt19937 engine{std::random_device{}()};
          return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
      }) {}

void CVTInboxVantorImageManager::load_index() {
    std::ifstream file(bundle_folder / index_name, std::ios::binary);
    // An index that cannot be opened leaves the entries already loaded in place.
    if (!file) return;
    std::vector<std::string> kept;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto entry = trim_blanks(line);
        if (!entry.empty()) kept.push_back(std::move(entry));
    }
    image_cache_index = std::move(kept);
}

void CVTInboxVantorImageManager::create_cache_folder() {
    auto app_path = CVTConfig::shared().app_path;
    if (!app_path) return;
    fs::path folder = fs::path(*app_path) / folder_name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        log_error("create inbox vantor path " + ec.message());
        return;
    }
    // Set only after the folder was made, so a failure leaves the earlier value, at first none.
    image_cache_path = folder.string();
}

std::optional<std::string> CVTInboxVantorImageManager::pick_today() {
    std::time_t when = std::chrono::system_clock::to_time_t(now());
    std::tm local{};
    localtime_r(&when, &local);
    char key[8];
    // tm_yday counts from 0, so 1 January gives "001" and 31 December "365", or "000" in a leap
    // year, where 366 wraps.
    std::snprintf(key, sizeof key, "%03d", (local.tm_yday + 1) % 366);
    for (const auto& entry : image_cache_index) {
        if (lower_ascii(entry).starts_with(key)) return entry;
    }
    return std::nullopt;
}

CVTInboxVantorImage CVTInboxVantorImageManager::current_image() {
    auto name = pick_today();
    if (name && image_cache_path) {
        auto path = fs::path(*image_cache_path) / *name;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) return load_image(path.string());
    }
    return random_resource_image();
}

CVTInboxVantorImage CVTInboxVantorImageManager::random_resource_image() {
    std::error_code ec;
    std::vector<fs::path> pictures;
    for (fs::directory_iterator it(bundle_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != index_name) pictures.push_back(it->path());
    }
    if (ec || pictures.empty()) return {};
    // Directory order is unspecified; sorting makes a given random_index result stand for the same
    // file each time.
    std::sort(pictures.begin(), pictures.end());
    return load_image(pictures[random_index(pictures.size())].string());
}

CVTInboxVantorImage CVTInboxVantorImageManager::load_image(const std::string& path) {
    CVTInboxVantorImage answer;
    // Only checks that the format is recognised, without decoding the pixels; path and credit are
    // filled in even when it is not.
    answer.picture = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr) != nullptr;
    auto name = fs::path(path).filename().string();
    auto author = name.substr(name.find_last_of('@') == std::string::npos ? 0 : name.find_last_of('@') + 1);
    author = fs::path(author).stem().string();
    current_image_name = name;
    current_author = author;
    answer.credit = "@" + author;
    answer.path = path;
    return answer;
}

}  // namespace vantor
