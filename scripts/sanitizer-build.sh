# Sourced by scripts/fuzz: the clang 16 build of the engine with AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage that the fuzz targets link (the unit tests build in it too: --target vantor_unit_tests).
# Needs clang 16 and libclang-rt-16-dev (scripts/install-deps installs them).

# sanitizer_configure FOLDER: configures FOLDER as that build. A folder an older checkout made otherwise (with
# g++, or of tests/fuzz alone) is made anew: CMake can switch neither the compiler nor the source of a folder.
sanitizer_configure() {
  local build=$1 source cache
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cache=$build/CMakeCache.txt
  if [ -f "$cache" ] && ! { grep -q '^CMAKE_CXX_COMPILER:.*clang++-16$' "$cache" &&
                            grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$source" "$cache"; }; then
    rm -rf "$build"
  fi
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DVANTOR_SANITIZE=ON -DVANTOR_FUZZ=ON -DVANTOR_GUI=OFF -DVANTOR_BENCH=OFF >/dev/null
}
