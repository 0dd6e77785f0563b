# Cross-compiling for 32-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows-i686 --toolchain cmake/toolchain-i686-w64-mingw32.cmake
set(FERRODEX_MINGW_TRIPLE i686-w64-mingw32)
set(FERRODEX_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
