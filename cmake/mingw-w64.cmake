# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads): the Windows program
# and its dependencies. The platform layer's tests add their own settings on top of this file
# (mingw-w64-platform-tests.cmake).

# The host triple (scripts/windows-toolchain.sh reads it from this line for the shell scripts).
set(MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   ${MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's tools for a cross build (moc, rcc, uic) are the build machine's own Qt, Debian's, which
# must be of the same version as the Qt built for Windows. Cached, as Qt reads them (and as the
# command line's -D would set them).
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
