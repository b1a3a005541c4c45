# Writes the template of the interface's texts (OUTPUT) from the sources under SOURCE_DIR with xgettext
# (XGETTEXT): every text marked with _() or N_(), and the literal texts given to localized(); then the texts of
# the desktop entry and the AppStream metainfo in RESOURCES_DIR (names, comments, launcher actions, the
# description), which xgettext reads by their kind.
# cmake -DXGETTEXT=... -DSOURCE_DIR=... -DRESOURCES_DIR=... -DOUTPUT=... -P ExtractTexts.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(SORT sources)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(list_file ${OUTPUT}.sources)
list(JOIN sources "\n" listed)
file(WRITE ${list_file} "${listed}\n")
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=localized --keyword=format_text:1
          --add-comments=TRANSLATORS: --package-name=mail-vantor --sort-by-file
          --directory=${SOURCE_DIR} --files-from=${list_file} --output=${OUTPUT}
  RESULT_VARIABLE status ERROR_VARIABLE complaints)
if(status EQUAL 0)
  file(GLOB desktop_files ${RESOURCES_DIR}/*.desktop ${RESOURCES_DIR}/*.metainfo.xml)
  list(SORT desktop_files)
  execute_process(
    COMMAND ${XGETTEXT} --from-code=UTF-8 --join-existing --package-name=mail-vantor --output=${OUTPUT} ${desktop_files}
    RESULT_VARIABLE status ERROR_VARIABLE more_complaints)
  string(APPEND complaints "${more_complaints}")
endif()
# The template names no address for reports on its texts: xgettext's reminder of that is no fault.
string(REGEX REPLACE "[^\n]*--msgid-bugs-address[^\n]*\n?" "" complaints "${complaints}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status}): ${complaints}")
elseif(complaints)
  message(WARNING "${complaints}")
endif()
