# 64-bit Windows, cross-built with mingw-w64
set(VARDOLIN_WINDOWS_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
