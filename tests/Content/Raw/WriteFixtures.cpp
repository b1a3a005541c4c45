// Writes every .eml and TNEF fixture of the tests into a folder: the seed corpus of the fuzz targets.
#include <cstdio>
#include <filesystem>

#include "RawFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : vantor::test::all_fixtures()) {
        vantor::test::write_file((std::filesystem::path(argv[1]) / name).string(), bytes);
    }
    return 0;
}
