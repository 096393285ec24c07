# What the two Windows toolchains share (cmake/mingw-w64-x86_64.cmake, cmake/mingw-w64-i686.cmake):
# Debian's MinGW-w64 with the POSIX thread model, which std::thread needs, for the target named
# by ZELTA_MINGW_TARGET. The programs of both run here under wine64, in one 64-bit Wine prefix:
# Wine starts a 32-bit program there with its 32-bit part (Debian's wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZELTA_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELTA_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELTA_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELTA_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run the programs through Wine (Debian's wine64 keeps it out of the PATH).
find_program(ZELTA_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELTA_WINE64})
# The C and C++ runtimes go into each program, so that Wine and a bare Windows machine need no
# MinGW DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
