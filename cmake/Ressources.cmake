# The program's resources outside the window itself: the Windows executable's
# icon, manifest and version information; the Linux installation (program,
# desktop entry, icons) and its Debian package; the screenshot tool.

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
  install(FILES ${tarvel_ressources}/tarvel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(taille 16 24 32 48 64 128 256)
    install(FILES ${tarvel_ressources}/icones/tarvel-${taille}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${taille}x${taille}/apps
            RENAME tarvel.png)
  endforeach()
  install(FILES ${tarvel_ressources}/icones/tarvel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  set(TARVEL_MAINTENEUR "Équipe Tarvel <tarvel@localhost>"
      CACHE STRING "Maintainer field of the Debian package")

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tarvel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_CONTACT "${TARVEL_MAINTENEUR}")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVEL_MAINTENEUR}")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
      "Une fenêtre, cinq champs (adresse IP, port, base, utilisateur, mot de\n"
      "passe) et un bouton « Tester » : le programme dit si le serveur accepte\n"
      "la connexion, et jusqu'où va la tentative quand il la refuse. Les champs\n"
      "sont remplis au démarrage par tarvel.ini, à côté de l'exécutable.")
  # Qt and libpq versions as dpkg-shlibdeps finds them in the linked libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(CPack)
endif()

# Not part of the build: scripts/capture.sh builds it to take the screenshot.
add_executable(capture_fenetre EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/scripts/capture_fenetre.cpp)
target_link_libraries(capture_fenetre PRIVATE tarvel_core PostgreSQL::PostgreSQL)
