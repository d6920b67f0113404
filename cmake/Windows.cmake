# The Windows zip: the program, the Qt and MinGW libraries and plugins it
# loads, libpq, and an example tarvel.ini, all in one folder, since Windows
# looks for a program's DLLs beside it and Qt for its plugins there too.
#   cpack -G ZIP   gives tarvel-VERSION-win64.zip

install(TARGETS tarvel RUNTIME DESTINATION .)
install(FILES ${tarvel_ressources}/tarvel.ini.exemple DESTINATION . RENAME tarvel.ini)

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The import library's DLL, as libpq's own install lays them out, and the
# OpenSSL DLLs that libpq imports for TLS, which its prefix carries beside it.
get_filename_component(tarvel_libpq_prefixe ${PostgreSQL_LIBRARY} DIRECTORY)
foreach(dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
  install(FILES ${tarvel_libpq_prefixe}/../bin/${dll} DESTINATION .)
endforeach()

# The compiler's own runtime, which Qt and the program link against.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE chemin OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${chemin}")
    message(FATAL_ERROR "${dll} introuvable auprès de ${CMAKE_CXX_COMPILER}")
  endif()
  install(FILES ${chemin} DESTINATION .)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarvel-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
