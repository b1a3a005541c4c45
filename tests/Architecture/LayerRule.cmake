# Fails when a file under src/ includes a header from a layer above its own, or a library of src/ links one.
# usage: cmake -DSRC_DIR=<src folder> -P LayerRule.cmake
#
# The layer table: a folder (the longest matching prefix of a file's path wins), its rank, and "gui" for folders
# built with the toolkit. A file may include headers of its own folder entry and of entries with a lower rank;
# entries of equal rank are neighbours and stay independent of each other. A file that does not use the toolkit
# never includes one that does (every "ui" folder uses it too).
set(VANTOR_LAYERS
  Platform/Foundation  10 engine
  Platform/System      20 engine
  Platform/ObjectStore 20 engine
  Platform/Google      20 engine
  Platform/Layers      20 engine
  Platform/AppKit      25 gui
  Platform/Web         25 gui
  Core                 30 engine
  Store                40 engine
  Accounts             50 engine
  Content              60 engine
  Sync                 70 engine
  # The refresh cycle is the core's door to synchronisation, but its requests and results are synchronisation's
  # types (over the store's snapshots), so it sits right above Sync. It runs the actions' work through hooks.
  Core/Cycle           73 engine
  # The label clean-up asks the cycle for the refresh that follows it.
  Sync/Cleanup         76 engine
  Actions              80 engine
  Drafts               90 engine
  ViewKit             100 gui
  # The attachment preview's controllers are view controllers of the view kit, so they sit above it.
  Content/ui          105 gui
  MainWindow          110 gui
  Reader              110 engine
  Composer            110 gui
  People              110 engine
  Preferences         110 engine
  App                 120 gui)

cmake_minimum_required(VERSION 3.20)

if(NOT SRC_DIR)
  message(FATAL_ERROR "usage: cmake -DSRC_DIR=<src folder> -P LayerRule.cmake")
endif()

# Splits the table into parallel lists.
set(folders)
set(ranks)
set(kinds)
list(LENGTH VANTOR_LAYERS table_length)
math(EXPR last "${table_length} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR r "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET VANTOR_LAYERS ${i} folder)
  list(GET VANTOR_LAYERS ${r} rank)
  list(GET VANTOR_LAYERS ${k} kind)
  list(APPEND folders ${folder})
  list(APPEND ranks ${rank})
  list(APPEND kinds ${kind})
endforeach()

# The place of a path relative to src/: <prefix>_entry (the index of its longest folder prefix in the table, or
# -1), and for a placed path <prefix>_folder, <prefix>_rank and <prefix>_gui (its entry is a toolkit one, or it
# lies in a "ui" folder).
function(place path prefix)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${index})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${prefix}_entry ${best} PARENT_SCOPE)
  if(best EQUAL -1)
    return()
  endif()
  list(GET folders ${best} folder)
  list(GET ranks ${best} rank)
  list(GET kinds ${best} kind)
  set(${prefix}_folder ${folder} PARENT_SCOPE)
  set(${prefix}_rank ${rank} PARENT_SCOPE)
  if(kind STREQUAL "gui" OR "/${path}" MATCHES "/ui/")
    set(${prefix}_gui TRUE PARENT_SCOPE)
  else()
    set(${prefix}_gui FALSE PARENT_SCOPE)
  endif()
endfunction()

set(faults 0)
macro(fault text)
  message("${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# Faults a use of the place "to" by the place "from": upwards, sideways, or an interface part from an engine one.
macro(judge where verb)
  if(NOT to_entry EQUAL from_entry AND to_rank EQUAL from_rank)
    fault("${where}: ${from_folder} and ${to_folder} are neighbours in the same layer and stay independent")
  elseif(NOT to_entry EQUAL from_entry AND to_rank GREATER from_rank)
    fault("${where}: ${from_folder} may not ${verb} ${to_folder}, a layer above it")
  elseif(to_gui AND NOT from_gui)
    fault("${where}: ${from_folder} builds without the toolkit and may not ${verb} an interface part")
  endif()
endmacro()

# Project headers are named from src/ by a first folder that exists there.
file(GLOB top_entries RELATIVE ${SRC_DIR} ${SRC_DIR}/*)
set(top_folders)
foreach(entry IN LISTS top_entries)
  if(IS_DIRECTORY ${SRC_DIR}/${entry})
    list(APPEND top_folders ${entry})
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SRC_DIR} ${SRC_DIR}/*.h ${SRC_DIR}/*.hpp ${SRC_DIR}/*.cpp ${SRC_DIR}/*.c)
list(SORT sources)
foreach(source IN LISTS sources)
  place(${source} from)
  if(from_entry EQUAL -1)
    fault("src/${source}: its folder has no place in the layer table (tests/Architecture/LayerRule.cmake)")
    continue()
  endif()

  file(STRINGS ${SRC_DIR}/${source} lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    set(where "src/${source}:${line_number}: #include \"${header}\"")
    if(header MATCHES "(^|/)\\.\\./")
      fault("${where}: a path up through \"..\" hides the layer; name the header from src/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" first "${header}")
    if(NOT header MATCHES "/" OR NOT first IN_LIST top_folders)
      continue()  # a header beside the file, or a library's
    endif()
    place(${header} to)
    if(to_entry EQUAL -1)
      fault("${where}: the header's folder has no place in the layer table")
    else()
      judge("${where}" include)
    endif()
  endforeach()
endforeach()

# The libraries: each belongs to the folder whose CMakeLists.txt adds it, and links only what lies below.
file(GLOB_RECURSE list_files RELATIVE ${SRC_DIR} ${SRC_DIR}/*CMakeLists.txt)
list(SORT list_files)
foreach(list_file IN LISTS list_files)
  file(READ ${SRC_DIR}/${list_file} text)
  string(REGEX MATCHALL "add_library\\([ \t\n]*vantor_[A-Za-z0-9_]+" added "${text}")
  foreach(call IN LISTS added)
    string(REGEX MATCH "vantor_[A-Za-z0-9_]+" library "${call}")
    set(library_file_${library} ${list_file})
  endforeach()
endforeach()
foreach(list_file IN LISTS list_files)
  file(READ ${SRC_DIR}/${list_file} text)
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "vantor_[A-Za-z0-9_]+" names "${call}")
    list(POP_FRONT names user)
    if(NOT DEFINED library_file_${user})
      continue()
    endif()
    place(${library_file_${user}} from)
    foreach(library IN LISTS names)
      if(DEFINED library_file_${library} AND NOT from_entry EQUAL -1)
        place(${library_file_${library}} to)
        judge("src/${list_file}: ${user} links ${library}" link)
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH sources count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} layer fault(s) (${count} files read)")
endif()
message("layers kept: ${count} files read")
