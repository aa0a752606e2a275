# Cross-building for Windows with Debian's mingw-w64 (the posix flavour: std::thread over
# winpthreads). VARDOLIN_WINDOWS_TRIPLE picks the target: x86_64-w64-mingw32 (the default) or
# i686-w64-mingw32; the x86_64-… and i686-… files beside this one set it.
if(NOT VARDOLIN_WINDOWS_TRIPLE)
  set(VARDOLIN_WINDOWS_TRIPLE x86_64-w64-mingw32)
endif()
# toolchain files are read again for every try_compile: carry the choice there too
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARDOLIN_WINDOWS_TRIPLE VARDOLIN_WINDOWS_PREFIX)

set(CMAKE_SYSTEM_NAME Windows)
if(VARDOLIN_WINDOWS_TRIPLE MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(CMAKE_C_COMPILER ${VARDOLIN_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARDOLIN_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARDOLIN_WINDOWS_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

# the system's headers and libraries, and the cache where windows.sh installs what it built for
# the target (libjpeg-turbo, libpng, GoogleTest, Qt)
set(CMAKE_FIND_ROOT_PATH /usr/${VARDOLIN_WINDOWS_TRIPLE} ${VARDOLIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
