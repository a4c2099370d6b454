# Cross build for 32-bit Windows with MinGW-w64, the platform the program was made for; test
# programs run under Wine's 32-bit side. SSE2 is the baseline (every processor that runs a
# supported 32-bit Windows has it) and carries the floating-point work too: with the x87 unit's
# wider intermediate results the JPEG stages would give other bytes than the 64-bit builds.
set(RASTREX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
