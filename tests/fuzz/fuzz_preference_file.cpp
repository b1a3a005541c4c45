// The preference file ("preference.plist", XML or binary property list) through the settings store's reader.
// Whatever the file holds: a file that reads keeps every entry through a save and a second read (values the
// store holds as they were, other entries written back), and a file that does not read is kept aside whole,
// never lost. The store reads a folder: the input is written to a folder of this process first.
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/Singletons/CVTPreferenceData.h"
#include "FuzzInput.h"

using namespace vantor;

namespace {
std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

bool same(const std::optional<PreferenceValue>& a, const std::optional<PreferenceValue>& b) {
    if (a && b && std::holds_alternative<double>(*a) && std::holds_alternative<double>(*b) &&
        std::isnan(std::get<double>(*a)) && std::isnan(std::get<double>(*b)))
        return true;
    return a == b;
}

// The keys of the file's root dictionary, as the reader meets them.
std::vector<std::string> keys_of(const std::string& bytes) {
    std::vector<std::string> keys;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return keys;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t node = nullptr;
            plist_dict_next_item(root, it, &key, &node);
            if (!key) break;
            keys.emplace_back(key);
            free(key);
        }
        free(it);
    }
    plist_free(root);
    return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = fuzz::scratch_folder("preferences");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto file = dir / "preference.plist";
    auto input = std::string(fuzz::text(data, size));
    std::ofstream(file, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));

    std::vector<std::string> keys;
    {
        CVTPreferenceData first;
        first.load(dir);
        if (auto aside = first.kept_aside()) {
            if (bytes_of(*aside) != input) fail("the unreadable file was not kept aside whole");
            return 0;
        }
        keys = keys_of(input);
        // A change makes the store write the whole file again: what it read must survive that.
        first.set_value("pref_fuzz_written", true);
        first.wait_for_saves();
        CVTPreferenceData second;
        second.load(dir);
        if (second.kept_aside()) fail("the store wrote a file it cannot read back");
        for (const auto& key : keys) {
            if (key == "pref_fuzz_written") continue;
            if (!same(first.get_value(key), second.get_value(key))) fail("the value of \"" + key + "\" changed on save");
        }
        if (second.get_value("pref_fuzz_written") != std::optional<PreferenceValue>(true)) fail("the change was lost");
        // Entries the store does not hold as values are written back: the saved file still names every key.
        auto saved = keys_of(bytes_of(file));
        for (const auto& key : keys) {
            if (std::find(saved.begin(), saved.end(), key) == saved.end()) fail("the entry \"" + key + "\" was lost");
        }
    }
    return 0;
}
