# The interface's texts for translators: the build extracts their template (po/mail-vantor.pot in the build
# folder) with xgettext, compiles every translation in po/<language>.po into the build's locale folder, which
# the program reads when run from the build, and installs the compiled catalogues into <prefix>/share/locale.
find_program(VANTOR_XGETTEXT xgettext)
find_program(VANTOR_MSGFMT msgfmt)
set(VANTOR_POT ${CMAKE_BINARY_DIR}/po/mail-vantor.pot)
file(GLOB_RECURSE vantor_text_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)

if(VANTOR_XGETTEXT)
  add_custom_command(OUTPUT ${VANTOR_POT}
    COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${VANTOR_XGETTEXT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DOUTPUT=${VANTOR_POT}
            -P ${PROJECT_SOURCE_DIR}/cmake/ExtractTexts.cmake
    DEPENDS ${vantor_text_sources} ${PROJECT_SOURCE_DIR}/cmake/ExtractTexts.cmake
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
if(vantor_catalogues)
  add_custom_target(mail-vantor-catalogues ALL DEPENDS ${vantor_catalogues})
endif()
