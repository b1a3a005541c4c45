# Extracts the template of the interface's texts as the build does and finds in it the texts of the menus,
# sheets and alerts (the menu bar's menus, the Messages menu's titles, the sidebar's and the list's menus, the
# composer's and the signature editor's save sheets, the send-logs and empty-folder alerts), and a sample of
# the others: the reader's pages, the actions window's lines, file names given to the user, the sign-in page,
# list and composer labels, errors, the desktop entry's launcher actions and the metainfo. The reader's and the
# composer's page files hold no English text of their own: every text they show comes in through a placeholder
# the client fills.
# cmake -DXGETTEXT=... -DSOURCE_DIR=<src> -DRESOURCES_DIR=<Resources> -DOUTPUT=<pot> -DEXTRACT=<ExtractTexts.cmake>
#       -P InterfaceTexts.cmake
include(${EXTRACT})
file(READ ${OUTPUT} template)
set(expected
  # menus
  "Preferences..." "Contacts" "Show Data" "Send Logs" "Quit" "Edit" "Messages" "Undo" "Redo" "Undo %s"
  "Archive" "Mark as Read" "Label..." "Move To..." "Resync Folder"
  # sheets
  "Do you want to save your draft?" "Save" "Discard" "Do you want to save the changes to this signature?"
  # alerts
  "Send the log files to support?" "Cancel" "Empty"
  # the reader's pages
  "No Messages" "No Message Selected" "%s conversations selected" "From" "Save All Attachments"
  # the actions window's lines
  "(Undo)" "Error: %s" "%s, Type: Draft" "Remove:" "Retry: %s" "Threads: %s" "State: %s" "retryng" "Retryable: %s"
  "Run: %s" "true" "Date: %s"
  # file names
  "Pasted Image" "Untitled Attachment" "Untitled" "Unknown Name"
  # the sign-in page, the list, the composer, errors
  "Sign-in received. You can close this window and return to Mail Vantor." "[Local Draft] %s" "[Draft] %s"
  "Waiting..." "Reply To:" "On %s at %s, %s%swrote" "No Subject" "%s is not an https URL"
  "Google refused the sign-in (%s)"
  # the desktop entry and the metainfo
  "Mail Client" "Get New Mail" "Compose New Message" "Show Main Window" "Notifications of new mail")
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

# Page text outside the tags, or a title, alt, placeholder or label attribute, that is more than placeholders.
file(GLOB pages ${RESOURCES_DIR}/reader/*.html ${RESOURCES_DIR}/composer/*.html)
set(english)
foreach(page ${pages})
  file(READ ${page} markup)
  string(REGEX REPLACE "#[A-Z_]+#" "" markup "${markup}")
  string(REGEX MATCHALL "(title|alt|placeholder|aria-label)=\"[^\"]*[A-Za-z][^\"]*\"" attributes "${markup}")
  string(REGEX REPLACE "<[^>]*>" "" text "${markup}")
  string(REGEX REPLACE "&[#A-Za-z0-9]+;" "" text "${text}")
  if(attributes OR text MATCHES "[A-Za-z]")
    get_filename_component(name ${page} NAME)
    string(STRIP "${text}" text)
    list(APPEND english "${name}: ${attributes} ${text}")
  endif()
endforeach()
if(english)
  list(JOIN english "\n" found)
  message(FATAL_ERROR "page files show text of their own, not through gettext:\n${found}")
endif()
message(STATUS "the template holds the menus', sheets' and alerts' texts")
