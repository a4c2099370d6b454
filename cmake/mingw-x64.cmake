# Cross build for 64-bit Windows with MinGW-w64 (the POSIX thread model, which the C++ runtime's
# threads need); test programs run under Wine.
set(RASTREX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
