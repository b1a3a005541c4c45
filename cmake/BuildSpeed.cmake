# What keeps the build cheap on a small machine: the compiler cache when present, the fastest linker found,
# precompiled headers shared by every target of a kind, and lighter code generation where full debug
# information buys nothing.
#
# Targets get all of this through vantor_speed_up_tree(), which the folder loops of src/, tests/ and bench/
# call: a new folder or test needs nothing of its own.
option(VANTOR_PCH "Precompile the heavy outside headers, one header per kind of target" ON)
set(VANTOR_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the compiler's), mold, lld or default")
# Unity builds (cmake/UnityBatch.cmake). Builds made once on a fresh machine (the sanitizer run, scripts/test) use
# them; day-to-day builds keep one object per file for fast rebuilds.
option(VANTOR_UNITY "Compile each target's sources in batches (unity build)" ${VANTOR_SANITIZE})
if(VANTOR_UNITY)
  include(${CMAKE_CURRENT_LIST_DIR}/UnityBatch.cmake)
endif()
# Test programs and test peers: optimisation that keeps compiling cheap (their own code is not what is measured)
# and line tables, which are enough for their backtraces; the code under test keeps its own. g++ compiles -Og as
# fast as -O0; clang with AddressSanitizer spends two thirds of a test program's compile optimising at -Og.
if(VANTOR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(vantor_test_codegen_default "-O0 -g1")
else()
  set(vantor_test_codegen_default "-Og -g1")
endif()
set(VANTOR_TEST_CODEGEN "${vantor_test_codegen_default}" CACHE STRING
  "Optimisation and debug-information flags of test programs and test peers")

# Compiler cache. Its settings for precompiled headers travel with the build, so a fresh machine with an
# empty cache and no configuration of its own gets hits too.
find_program(VANTOR_CCACHE ccache)
if(VANTOR_CCACHE)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER OR CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
      set(CMAKE_${lang}_COMPILER_LAUNCHER env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${VANTOR_CCACHE})
    endif()
  endforeach()
endif()

# Linker: mold, else lld; both link the test programs many times faster than ld.bfd.
include(CheckLinkerFlag)
if(VANTOR_LINKER STREQUAL "auto")
  set(vantor_linkers mold lld)
elseif(VANTOR_LINKER STREQUAL "default")
  set(vantor_linkers "")
else()
  set(vantor_linkers ${VANTOR_LINKER})
endif()
foreach(linker ${vantor_linkers})
  check_linker_flag(CXX -fuse-ld=${linker} VANTOR_HAVE_LINKER_${linker})
  if(VANTOR_HAVE_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

# The sanitizer run needs line numbers in its reports, not variable locations or full optimisation.
if(VANTOR_SANITIZE)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
  endforeach()
endif()

# One flag set per kind of target. A precompiled header is only taken when the macros it saw are defined the
# same way, so each kind's host and members link the same outside libraries.
add_library(vantor_build_engine INTERFACE)
target_link_libraries(vantor_build_engine INTERFACE Threads::Threads nlohmann_json::nlohmann_json)
# GLib's flags bring -pthread (it defines _REENTRANT, which the header checks): every target gets it.
target_compile_options(vantor_build_engine INTERFACE -pthread)

# The fuzz build's engine code that no fuzz target reads (src/CMakeLists.txt): the sanitizers check it as
# everywhere, but it runs only in the unit tests, which wait on their peers far more than they compute, and no
# fuzzer follows its coverage. Unoptimised, its compile takes about half the CPU, and clang's warnings, made
# before any optimisation, stay the same (the g++ build compiles it optimised too).
if(VANTOR_FUZZ)
  add_library(vantor_build_engine_unfuzzed INTERFACE)
  target_link_libraries(vantor_build_engine_unfuzzed INTERFACE vantor_build_engine)
  target_compile_options(vantor_build_engine_unfuzzed INTERFACE -O0 -fno-sanitize=fuzzer-no-link)
endif()

add_library(vantor_build_test INTERFACE)
target_link_libraries(vantor_build_test INTERFACE vantor_build_engine GTest::gtest GTest::gmock)
# Only the compile side of cpp-httplib: its switches change what its header declares.
target_include_directories(vantor_build_test SYSTEM INTERFACE
  $<TARGET_PROPERTY:PkgConfig::HTTPLIB,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(vantor_build_test INTERFACE
  $<TARGET_PROPERTY:PkgConfig::HTTPLIB,INTERFACE_COMPILE_OPTIONS>)
separate_arguments(vantor_test_codegen UNIX_COMMAND "${VANTOR_TEST_CODEGEN}")
target_compile_options(vantor_build_test INTERFACE ${vantor_test_codegen})

if(VANTOR_GUI)
  add_library(vantor_build_gui INTERFACE)
  target_link_libraries(vantor_build_gui INTERFACE vantor_build_engine PkgConfig::GTKMM)
  target_include_directories(vantor_build_gui SYSTEM INTERFACE
    $<TARGET_PROPERTY:PkgConfig::WEBKIT,INTERFACE_INCLUDE_DIRECTORIES>)

  add_library(vantor_build_gui_test INTERFACE)
  target_link_libraries(vantor_build_gui_test INTERFACE vantor_build_test vantor_build_gui)
endif()

set(VANTOR_PCH_ENGINE
  <algorithm> <any> <atomic> <chrono> <condition_variable> <cstdint> <deque> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector> <nlohmann/json.hpp>)
set(VANTOR_PCH_test ${VANTOR_PCH_ENGINE} <fstream> <future> <sstream> <gtest/gtest.h> <gmock/gmock.h> <httplib.h>)
set(VANTOR_PCH_engine ${VANTOR_PCH_ENGINE})
set(VANTOR_PCH_engine_unfuzzed ${VANTOR_PCH_ENGINE})
set(VANTOR_PCH_gui ${VANTOR_PCH_ENGINE} <gtkmm.h> <webkit/webkit.h>)
set(VANTOR_PCH_gui_test ${VANTOR_PCH_test} <gtkmm.h> <webkit/webkit.h>)

# The host of a kind's precompiled header: an object library of one empty file that nothing links. The file is
# never compiled (loading a kind's header alone costs 3 to 12 CPU seconds), only the header is.
function(vantor_pch_host kind)
  set(host vantor_pch_${kind})
  if(NOT TARGET ${host})
    set(empty ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// Compiles the precompiled header of the ${kind} targets.\n")
    endif()
    add_library(${host} OBJECT ${empty})
    set_source_files_properties(${empty} TARGET_DIRECTORY ${host} PROPERTIES HEADER_FILE_ONLY ON)
    target_link_libraries(${host} PRIVATE vantor_build_${kind})
    target_precompile_headers(${host} PRIVATE ${VANTOR_PCH_${kind}})
  endif()
endfunction()

# Gives one target its kind's flags and the kind's shared precompiled header.
function(vantor_speed_up target kind)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
      OR target MATCHES "^vantor_pch_")
    return()
  endif()
  get_target_property(own_kind ${target} VANTOR_BUILD_KIND)
  if(own_kind)
    set(kind ${own_kind})
  endif()
  target_link_libraries(${target} PRIVATE vantor_build_${kind})
  # C sources (generated resource bundles) take neither the C++ precompiled header nor a C++ batch.
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
        SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if(VANTOR_PCH)
    vantor_pch_host(${kind})
    target_precompile_headers(${target} REUSE_FROM vantor_pch_${kind})
  endif()
endfunction()

# Applies vantor_speed_up to every target defined in dir and the folders it adds.
function(vantor_speed_up_tree dir kind)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    vantor_speed_up(${target} ${kind})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    vantor_speed_up_tree(${subdir} ${kind})
  endforeach()
endfunction()
