# GoogleTest for a cross build: compiled from the sources Debian's googletest package installs
# (/usr/src/googletest) with the build's own toolchain, under the names find_package(GTest)
# gives a native build.
set(RASTREX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${RASTREX_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources missing at ${RASTREX_GTEST_SOURCE} "
                      "(Debian package googletest; make deps installs it)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RASTREX_GTEST_SOURCE}/googletest ${PROJECT_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
