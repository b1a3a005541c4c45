#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AvatarImage.h"
#include "Platform/Foundation/MemoryCache.h"

namespace vantor {

// A picture and the file it was read from or written to.
struct CVTImagePath {
    AvatarImagePtr image;
    std::optional<std::string> path;
};

// A colour from hue, saturation and brightness (all 0 to 1).
struct HsbColor {
    double hue = 0, saturation = 0, brightness = 0;
    RgbColor rgb() const;
};

// The initials pictures: a square of one of 58 fixed colours with the sender's first letter in white, drawn once
// per key, kept in memory and as PNG files in the "Person" folder. Safe from any thread.
class CVTPersonModuleIcon {
public:
    static constexpr int picture_side = 40;

    CVTPersonModuleIcon() { fill_colors(); }

    // The key of a sender: the name trimmed of punctuation (else the mail), "_p_" and its first character
    // lower-cased, "_bw" for the grey variant. Nothing for an empty base.
    static std::optional<std::string> person_icon_key(std::string_view mail, std::string_view name, bool bw);

    std::optional<CVTImagePath> person_icon(std::string_view mail, std::string_view name, bool bw);
    std::optional<std::string> icon_path_for_key(const std::string& key) const;
    AvatarImagePtr draw_icon(const std::string& key) const;
    // The colour of a key: its UTF-8 bytes as signed values summed, the absolute sum modulo the table's size.
    std::optional<HsbColor> color_for_key(std::string_view key) const;
    std::optional<std::size_t> color_index_for_key(std::string_view key) const;
    const std::vector<HsbColor>& person_colors() const { return person_colors_; }

    // Forgets the pictures kept in memory: their files are gone (Reset Icons), so each is drawn and written again.
    void forget_pictures();

    void set_path(std::optional<std::string> path);
    std::optional<std::string> path() const;

    static bool write_person_icon(const std::string& file, const AvatarImage& image);

private:
    void fill_colors();

    std::vector<HsbColor> person_colors_;
    mutable std::mutex mutex_;
    std::optional<std::string> path_;
    MemoryCache<std::string, CVTImagePath> image_cache_ = [] {
        MemoryCache<std::string, CVTImagePath> cache;
        cache.count_limit = 100;
        return cache;
    }();
};

}  // namespace vantor
