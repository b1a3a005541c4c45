# The one layer table of src/, read by the build (each library sees only the folders its layer may include,
# cmake/LayerIncludes.cmake) and by the layer test (tests/Architecture/LayerRule.cmake).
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
  # Synchronisation's rooms, lowest first: what a refresh asks for, shared steps and folder rules; then
  # paging, searches and message downloads; thread lists, counters and history; labels and search pages;
  # the refresh itself; the library that holds them; the cycle; the clean-up.
  Sync/Requests        70 engine
  Sync/Support         70 engine
  Sync/Folders         70 engine
  Sync/Unroll          71 engine
  Sync/Search          71 engine
  Sync/Messages        71 engine
  Sync/Counters        72 engine
  Sync/ThreadList      72 engine
  Sync/History         72 engine
  Sync/Labels          73 engine
  Sync/SearchPages     73 engine
  Sync/Refresh         74 engine
  Sync                 75 engine
  Sync/Cycle           76 engine
  Sync/Cleanup         77 engine
  Actions              80 engine
  Drafts               90 engine
  ViewKit             100 gui
  MainWindow          110 gui
  Reader              110 engine
  Composer            110 gui
  People              110 engine
  # The signature pane edits in the composer's editor.
  Preferences         115 gui
  App                 120 gui)

# Splits the table into parallel lists.
set(VANTOR_LAYER_FOLDERS)
set(VANTOR_LAYER_RANKS)
set(VANTOR_LAYER_KINDS)
list(LENGTH VANTOR_LAYERS table_length)
math(EXPR last "${table_length} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR r "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET VANTOR_LAYERS ${i} folder)
  list(GET VANTOR_LAYERS ${r} rank)
  list(GET VANTOR_LAYERS ${k} kind)
  list(APPEND VANTOR_LAYER_FOLDERS ${folder})
  list(APPEND VANTOR_LAYER_RANKS ${rank})
  list(APPEND VANTOR_LAYER_KINDS ${kind})
endforeach()

# The place of a path relative to src/: <prefix>_entry (the index of its longest folder prefix in the table, or
# -1), and for a placed path <prefix>_folder, <prefix>_rank and <prefix>_gui (its entry is a toolkit one, or it
# lies in a "ui" folder).
function(vantor_layer_place path prefix)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(folder IN LISTS VANTOR_LAYER_FOLDERS)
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
  list(GET VANTOR_LAYER_FOLDERS ${best} folder)
  list(GET VANTOR_LAYER_RANKS ${best} rank)
  list(GET VANTOR_LAYER_KINDS ${best} kind)
  set(${prefix}_folder ${folder} PARENT_SCOPE)
  set(${prefix}_rank ${rank} PARENT_SCOPE)
  if(kind STREQUAL "gui" OR "/${path}" MATCHES "/ui/")
    set(${prefix}_gui TRUE PARENT_SCOPE)
  else()
    set(${prefix}_gui FALSE PARENT_SCOPE)
  endif()
endfunction()
