# What both mingw-w64 toolchain files share; FERRODEX_MINGW_TRIPLE and
# FERRODEX_WINE_NAMES are set by the file that includes this one.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${FERRODEX_MINGW_TRIPLE})

# The posix-thread flavour of the compilers, as GoogleTest wants std::mutex;
# the module itself uses no threads.
find_program(CMAKE_C_COMPILER NAMES ${FERRODEX_MINGW_TRIPLE}-gcc-posix ${FERRODEX_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FERRODEX_MINGW_TRIPLE}-g++-posix
             ${FERRODEX_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FERRODEX_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${FERRODEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when its loader for this machine is there:
# Debian keeps wine64 and the 32-bit wine in /usr/lib/wine (/usr/bin/wine is
# a wrapper that may have no 32-bit loader behind it). Without one the
# Windows test programs are left out; -DCMAKE_CROSSCOMPILING_EMULATOR=...
# names another.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(FERRODEX_WINE NAMES ${FERRODEX_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH
               NO_CACHE)
  if(FERRODEX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${FERRODEX_WINE})
  endif()
endif()
