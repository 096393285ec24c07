# Cross-compiling for 32-bit Windows (scripts/test-windows: build-mingw32): the program for a
# machine whose Firebird client is 32-bit, which a 32-bit program alone can load.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZELTA_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
