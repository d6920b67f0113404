# Run by CPack first, before it packs: the Debian package is built on the
# Debian release it is for (cmake/Installation.cmake reads which from
# /etc/os-release), and on no other system.
if(CPACK_TARVEL_REFUS_DEBIAN)
  message(FATAL_ERROR "tarvel: ${CPACK_TARVEL_REFUS_DEBIAN}")
endif()
