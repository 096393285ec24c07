# Cross-compiling for 64-bit Windows (scripts/test-windows: build-mingw).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELTA_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
