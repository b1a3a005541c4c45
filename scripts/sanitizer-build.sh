# Sourced by scripts/fuzz and scripts/test: the clang 16 build of the engine with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage that the fuzz targets link (the unit tests build in it too:
# --target vantor_unit_tests).
# Needs clang 16, libclang-rt-16-dev and llvm-16 (scripts/install-deps installs them).

# The sanitizers name functions and lines in their reports only through clang's own symbolizer, which they do not
# find by themselves.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi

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
