# Strict warnings for every target of the project; -Werror in test builds.
function(rastrex_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual
    -Wformat=2 -Wundef -Wold-style-cast -Wimplicit-fallthrough -Wmissing-declarations -Wvla)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op)
  endif()
  if(RASTREX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
