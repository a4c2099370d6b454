# Processor-specific forms: a library file named by its level (`*_sse2.cpp`, `*_ssse3.cpp`,
# `*_avx2.cpp`, `*_avx512.cpp`) is compiled with that level's instruction sets, on x86 only;
# the rest of the build keeps the compiler's baseline (no -march). The forms run only where
# base/cpu.h finds the level, chosen by the stage's driver at the start of a read or write.
set(RASTREX_CPU_SSE2 -msse2)
set(RASTREX_CPU_SSSE3 ${RASTREX_CPU_SSE2} -msse3 -mssse3)
set(RASTREX_CPU_AVX2 ${RASTREX_CPU_SSSE3} -msse4.1 -msse4.2 -mpopcnt -mavx -mavx2 -mbmi -mbmi2
    -mlzcnt)
set(RASTREX_CPU_AVX512 ${RASTREX_CPU_AVX2} -mavx512f -mavx512bw -mavx512dq -mavx512vl)

# Sets the options on the level files among `sources` (paths as the targets list them).
function(rastrex_cpu_forms sources)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    return()
  endif()
  foreach(source ${sources})
    foreach(level SSE2 SSSE3 AVX2 AVX512)
      string(TOLOWER ${level} suffix)
      if(source MATCHES "_${suffix}\\.cpp$")
        set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS
                                    "${RASTREX_CPU_${level}}")
      endif()
    endforeach()
  endforeach()
endfunction()
