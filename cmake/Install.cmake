# What `cmake --install build --prefix <prefix>` puts into place: the program, the files it reads at run time
# (found from the program's own folder, see src/Platform/System/ProgramFolders.h), its desktop entry (launcher
# actions and the mailto: handler), its icons in the hicolor theme and its AppStream metainfo.
if(NOT VANTOR_GUI)
  return()
endif()

install(TARGETS mail-vantor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(folder reader composer InboxVantorImages)
  install(DIRECTORY ${VANTOR_RESOURCES_DIR}/${folder} DESTINATION ${CMAKE_INSTALL_DATADIR}/mail-vantor)
endforeach()
# With translations in po/, the entry and the metainfo carry them (see Translations.cmake).
install(FILES ${VANTOR_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VANTOR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VANTOR_ICONS_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
