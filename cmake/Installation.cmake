# The program as it is installed: the Windows executable's icon, manifest and
# version information (and cmake/Windows.cmake's zip); the Linux installation
# (program, manual page, desktop entry, icons, AppStream metadata), which
# the Debian package (debian/) takes as it is; the tool that takes the
# documentation's screenshots.

set(tarvel_ressources ${PROJECT_SOURCE_DIR}/resources)

if(WIN32)
  enable_language(RC)
  target_sources(tarvel PRIVATE ${tarvel_ressources}/tarvel.rc)
  set_target_properties(tarvel PROPERTIES WIN32_EXECUTABLE ON)
  if(MSVC)
    # tarvel.rc carries the manifest; the linker's own would make two.
    target_link_options(tarvel PRIVATE /MANIFEST:NO)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
else()
  install(TARGETS tarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(UNIX AND NOT APPLE)
  set(TARVEL_ADRESSE_CAPTURE "https://tarvel.example.org/capture.png"
      CACHE STRING "Where the screenshot of the AppStream metadata (docs/capture.png) is published")
  set(TARVEL_ADRESSE_SITE "https://tarvel.example.org/"
      CACHE STRING "The home page that the AppStream metadata names")

  install(FILES ${tarvel_ressources}/tarvel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(taille 16 24 32 48 64 128 256)
    install(FILES ${tarvel_ressources}/icones/tarvel-${taille}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${taille}x${taille}/apps
            RENAME tarvel.png)
  endforeach()
  install(FILES ${tarvel_ressources}/icones/tarvel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  configure_file(${tarvel_ressources}/tarvel.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/org.example.tarvel.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.example.tarvel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Compressed without the file's name and time, so that the same sources
  # give the same bytes whenever they are built.
  find_program(TARVEL_GZIP gzip REQUIRED)
  set(tarvel_page ${CMAKE_CURRENT_BINARY_DIR}/compresses/tarvel.1)
  add_custom_command(OUTPUT ${tarvel_page}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${tarvel_ressources}/tarvel.1 ${tarvel_page}
                     COMMAND ${TARVEL_GZIP} -9nf ${tarvel_page}
                     DEPENDS ${tarvel_ressources}/tarvel.1
                     VERBATIM)
  add_custom_target(tarvel_compresses ALL DEPENDS ${tarvel_page}.gz)
  install(FILES ${tarvel_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Not part of the build: scripts/capture.sh builds it to take the screenshot.
add_executable(capture_fenetre EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/docs/capture_fenetre.cpp)
target_link_libraries(capture_fenetre PRIVATE tarvel_core PostgreSQL::PostgreSQL)
