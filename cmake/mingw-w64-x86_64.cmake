# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# which Qt's std::thread and std::mutex use).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tarvel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tarvel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tarvel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tarvel_mingw}-windres)

# Headers and libraries come from the MinGW sysroot and the prefixes named in
# CMAKE_PREFIX_PATH, never from the build machine; its programs (moc, uic,
# rcc) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tarvel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
