# Cross-compiling for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake
set(FERRODEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(FERRODEX_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
