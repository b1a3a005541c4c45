#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// A picture for the empty folder: whether the file is a picture, its credit ("@author") and its file.
struct CVTInboxVantorImage {
    bool picture = false;
    std::optional<std::string> credit;
    std::optional<std::string> path;
};

// Chooses the picture an empty folder shows: the day's picture named by the shipped index when the cache
// folder holds it, otherwise a random picture shipped with the application. Main thread only.
class CVTInboxVantorImageManager {
public:
    static CVTInboxVantorImageManager& shared();

    OperationQueue inbox_vantor_queue{"inbox_vantor_queue", 1};
    std::optional<std::string> image_cache_path;
    std::vector<std::string> image_cache_index;
    std::optional<std::string> current_image_name;
    std::optional<std::string> current_author;

    // The shipped pictures with their "index.txt"; the clock and the random pick, for tests to replace.
    std::filesystem::path bundle_folder;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::function<std::size_t(std::size_t count)> random_index;

    CVTInboxVantorImageManager();

    CVTInboxVantorImage current_image();
    CVTInboxVantorImage random_resource_image();
    CVTInboxVantorImage load_image(const std::string& path);
    void load_index();
    void create_cache_folder();
    // The index entry of today ("%03d" of the day of the year modulo 366), the first that begins with it.
    std::optional<std::string> pick_today();
};

}  // namespace vantor
