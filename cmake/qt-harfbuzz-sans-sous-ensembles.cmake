# Read by the Windows Qt build after its project() call
# (CMAKE_PROJECT_QtBase_INCLUDE). Qt's bundled HarfBuzz compiles its font
# subsetter, hb-subset*.cc, a tenth of that build's compiler time, which
# nothing in Qt calls and nothing else in HarfBuzz needs: in the static
# library its objects were never linked into Qt6Gui.dll. They are left out
# of the compilation, once every target is known.
function(tarvel_harfbuzz_sans_sous_ensembles)
  get_target_property(sources BundledHarfbuzz SOURCES)
  get_target_property(dossier BundledHarfbuzz SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "(^|/)hb-subset[^/]*\\.cc$")
  if(NOT sources)
    message(FATAL_ERROR "tarvel : aucun fichier hb-subset*.cc dans BundledHarfbuzz ; ce fichier ne vaut plus pour ce Qt")
  endif()
  list(TRANSFORM sources PREPEND "${dossier}/" REGEX "^[^/]")
  set_source_files_properties(${sources} TARGET_DIRECTORY BundledHarfbuzz PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
cmake_language(DEFER CALL tarvel_harfbuzz_sans_sous_ensembles)
