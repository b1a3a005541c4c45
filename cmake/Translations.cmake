# The interface's texts for translators: the build extracts their template (po/mail-vantor.pot in the build
# folder) with xgettext, compiles every translation in po/<language>.po into the build's locale folder, which
# the program reads when run from the build, and installs the compiled catalogues into <prefix>/share/locale.
find_program(VANTOR_XGETTEXT xgettext)
find_program(VANTOR_MSGFMT msgfmt)
set(VANTOR_POT ${CMAKE_BINARY_DIR}/po/mail-vantor.pot)
set(VANTOR_APP_ID org.vantor.MailVantor)
# The desktop entry and the metainfo as installed: the files in Resources/, or with the translations merged in.
set(VANTOR_DESKTOP_ENTRY ${VANTOR_RESOURCES_DIR}/${VANTOR_APP_ID}.desktop)
set(VANTOR_METAINFO ${VANTOR_RESOURCES_DIR}/${VANTOR_APP_ID}.metainfo.xml)
file(GLOB_RECURSE vantor_text_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)

if(VANTOR_XGETTEXT)
  add_custom_command(OUTPUT ${VANTOR_POT}
    COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${VANTOR_XGETTEXT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
            -DRESOURCES_DIR=${VANTOR_RESOURCES_DIR} -DOUTPUT=${VANTOR_POT} -P ${PROJECT_SOURCE_DIR}/cmake/ExtractTexts.cmake
    DEPENDS ${vantor_text_sources} ${VANTOR_DESKTOP_ENTRY} ${VANTOR_METAINFO} ${PROJECT_SOURCE_DIR}/cmake/ExtractTexts.cmake
    COMMENT "Extracting the interface's texts")
  add_custom_target(mail-vantor-pot ALL DEPENDS ${VANTOR_POT})
else()
  message(STATUS "xgettext not found: no template of the interface's texts")
endif()

file(GLOB vantor_translations CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
if(vantor_translations AND NOT VANTOR_MSGFMT)
  message(FATAL_ERROR "msgfmt is needed to compile the translations in po/")
endif()
set(vantor_catalogues)
foreach(translation ${vantor_translations})
  get_filename_component(language ${translation} NAME_WE)
  set(catalogue ${VANTOR_LOCALE_DIR}/${language}/LC_MESSAGES/mail-vantor.mo)
  add_custom_command(OUTPUT ${catalogue}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTOR_LOCALE_DIR}/${language}/LC_MESSAGES
    COMMAND ${VANTOR_MSGFMT} --check --output-file=${catalogue} ${translation}
    DEPENDS ${translation})
  list(APPEND vantor_catalogues ${catalogue})
  if(VANTOR_GUI)
    install(FILES ${catalogue} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  endif()
endforeach()
# msgfmt's desktop and XML modes merge every language of a folder that lists them in LINGUAS.
if(vantor_translations)
  set(merge_folder ${CMAKE_BINARY_DIR}/po/merge)
  set(languages)
  foreach(translation ${vantor_translations})
    get_filename_component(language ${translation} NAME_WE)
    configure_file(${translation} ${merge_folder}/${language}.po COPYONLY)
    list(APPEND languages ${language})
  endforeach()
  list(JOIN languages "\n" linguas)
  file(WRITE ${merge_folder}/LINGUAS "${linguas}\n")
  set(desktop_entry ${CMAKE_BINARY_DIR}/po/${VANTOR_APP_ID}.desktop)
  set(metainfo ${CMAKE_BINARY_DIR}/po/${VANTOR_APP_ID}.metainfo.xml)
  add_custom_command(OUTPUT ${desktop_entry}
    COMMAND ${VANTOR_MSGFMT} --desktop --template=${VANTOR_DESKTOP_ENTRY} -d ${merge_folder} -o ${desktop_entry}
    DEPENDS ${VANTOR_DESKTOP_ENTRY} ${vantor_translations})
  add_custom_command(OUTPUT ${metainfo}
    COMMAND ${VANTOR_MSGFMT} --xml --template=${VANTOR_METAINFO} -d ${merge_folder} -o ${metainfo}
    DEPENDS ${VANTOR_METAINFO} ${vantor_translations})
  list(APPEND vantor_catalogues ${desktop_entry} ${metainfo})
  set(VANTOR_DESKTOP_ENTRY ${desktop_entry})
  set(VANTOR_METAINFO ${metainfo})
endif()
if(vantor_catalogues)
  add_custom_target(mail-vantor-catalogues ALL DEPENDS ${vantor_catalogues})
endif()
