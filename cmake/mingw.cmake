# Shared part of the MinGW-w64 toolchain files: compilers, the target's root for find_*, a
# static link so every .exe runs on its own, and Wine as the emulator through which ctest (and
# anything else that runs a built program) starts it.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${RASTREX_MINGW_TRIPLE})  # x86_64, i686
set(CMAKE_C_COMPILER ${RASTREX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RASTREX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RASTREX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RASTREX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every build folder has a Wine prefix of its own; cmake/wine-run.sh creates it on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
