# The Windows zip: the program and its qt.conf, the Qt and MinGW libraries
# and plugins it loads, libpq with OpenSSL, libintl and its message
# catalogues, an example tarvel.ini, and the licences, all in one folder,
# since Windows looks for a program's DLLs beside it and Qt for its plugins
# there too. scripts/windows/programme.sh installs them
# (cmake --install --strip) into a folder named TARVEL_PAQUET_WINDOWS, adds
# the SBOM and packs the zip; scripts/windows/installeur.sh makes the
# installer from the same files.

# scripts/windows/programme.sh writes the third-party notices there before
# packaging; scripts/windows/verifier-paquet.sh fails a package that lacks one.
set(TARVEL_LICENCES_WINDOWS "" CACHE PATH
    "Folder of the third-party notices that the Windows packages carry (scripts/windows/notices.sh)")

install(TARGETS tarvel RUNTIME DESTINATION .)
# The user's own tarvel.ini is data: the example has a name of its own, so that
# unpacking a newer zip over the folder, or installing over it, never
# overwrites theirs.
install(FILES ${tarvel_ressources}/tarvel.ini.exemple DESTINATION .)
# Qt's paths, its prefix first, pinned to the program's folder (the file says why).
install(FILES ${tarvel_ressources}/windows/qt.conf DESTINATION .)
if(TARVEL_LICENCES_WINDOWS)
  install(DIRECTORY ${TARVEL_LICENCES_WINDOWS}/ DESTINATION licences)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licences RENAME tarvel.txt)

# Each library's files, as its recipe lists them (scripts/windows/recettes/),
# from the prefix it was built into: Qt's DLLs and plugins, libpq's DLL and
# its catalogues, the DLLs that libpq imports (OpenSSL for TLS, libintl for
# its translated messages).
set(TARVEL_BIBLIOTHEQUES_WINDOWS "" CACHE STRING
    "The Windows libraries' prefixes, PARTIE=PREFIXE (scripts/windows/programme.sh)")
if(NOT TARVEL_BIBLIOTHEQUES_WINDOWS)
  message(FATAL_ERROR "TARVEL_BIBLIOTHEQUES_WINDOWS ne nomme aucun préfixe de bibliothèque")
endif()
foreach(partie_prefixe IN LISTS TARVEL_BIBLIOTHEQUES_WINDOWS)
  string(REGEX MATCH "^([a-z0-9]+)=(.+)$" trouve "${partie_prefixe}")
  if(NOT trouve)
    message(FATAL_ERROR "TARVEL_BIBLIOTHEQUES_WINDOWS : « ${partie_prefixe} » n'est pas PARTIE=PREFIXE")
  endif()
  set(partie ${CMAKE_MATCH_1})
  set(prefixe ${CMAKE_MATCH_2})
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/recette.sh ${partie} installes
                  OUTPUT_VARIABLE installes OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" installes "${installes}")
  foreach(installe IN LISTS installes)
    separate_arguments(champs UNIX_COMMAND "${installe}")
    list(GET champs 0 chemin)
    list(GET champs 1 destination)
    if(chemin MATCHES "/$")
      install(DIRECTORY ${prefixe}/${chemin} DESTINATION ${destination})
    else()
      install(FILES ${prefixe}/${chemin} DESTINATION ${destination})
    endif()
  endforeach()
endforeach()

# The compiler's own runtime, which Qt and the program link against, as
# scripts/windows/dll-runtime-mingw.txt names it.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows/dll-runtime-mingw.txt tarvel_dll_runtime REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/windows/dll-runtime-mingw.txt)
foreach(dll IN LISTS tarvel_dll_runtime)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE chemin OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${chemin}")
    message(FATAL_ERROR "${dll} introuvable auprès de ${CMAKE_CXX_COMPILER}")
  endif()
  install(FILES ${chemin} DESTINATION .)
endforeach()

# Last, so that it sees every file above. install(FILES) copies as it finds,
# and a stripped install strips targets only: the compiler's runtime DLLs come
# with their debug information (libstdc++-6.dll: 23 MB of it). Stripped of
# everything the loader does not read, as CMake strips the program.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE tarvel_dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(dll IN LISTS tarvel_dll)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

set(TARVEL_PAQUET_WINDOWS tarvel-${PROJECT_VERSION}-win64 CACHE INTERNAL
    "Name of the Windows packages and of the folder they unpack into")
