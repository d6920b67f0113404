# Run by CPack on the staged files of the Debian package, before it packs
# them. install() makes the folders it needs with the builder's umask, and the
# package keeps each folder's mode as it finds it on disk: under umask 077 the
# package would install /usr/share/doc/tarvel and its like readable by root
# alone. Folders of a package are 0755, whoever builds it.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}"
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
