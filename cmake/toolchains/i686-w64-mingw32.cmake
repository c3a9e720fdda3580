# 32-bit Windows with Debian's MinGW-w64 g++, POSIX threads variant (g++-mingw-w64-i686-posix).
# The arithmetic is SSE2's, as on 64-bit targets: x87's excess precision would change every
# render. Programs run on the build machine under wine (32-bit: Debian's wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(MORVENDA_WINE NAMES wine)
if(MORVENDA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVENDA_WINE})
endif()
