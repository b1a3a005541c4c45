# Extracts the template of the interface's texts as the build does and finds in it the texts of the menus,
# sheets and alerts (the menu bar's menus, the Messages menu's titles, the sidebar's and the list's menus, the
# composer's and the signature editor's save sheets, the send-logs and empty-folder alerts).
# cmake -DXGETTEXT=... -DSOURCE_DIR=<src> -DOUTPUT=<pot> -DEXTRACT=<ExtractTexts.cmake> -P InterfaceTexts.cmake
include(${EXTRACT})
file(READ ${OUTPUT} template)
set(expected
  # menus
  "Preferences..." "Contacts" "Show Data" "Send Logs" "Quit" "Edit" "Messages" "Undo" "Redo" "Undo %s"
  "Archive" "Mark as Read" "Label..." "Move To..." "Resync Folder"
  # sheets
  "Do you want to save your draft?" "Save" "Discard" "Do you want to save the changes to this signature?"
  # alerts
  "Send the log files to support?" "Cancel" "Empty")
set(missing)
foreach(text ${expected})
  string(FIND "${template}" "msgid \"${text}\"\n" at)
  if(at EQUAL -1)
    list(APPEND missing "${text}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\", \"" names)
  message(FATAL_ERROR "not in the template: \"${names}\"")
endif()
message(STATUS "the template holds the menus', sheets' and alerts' texts")
