# Installation: the programs, the libraries (see cmake/library.cmake for which), the public
# headers under include/rastrex, a CMake package (find_package(rastrex) gives rastrex::rastrex),
# a pkg-config file, the man pages, and the API reference when `make docs` has built it.
include(CMakePackageConfigHelpers)

install(TARGETS rastrex rastrex-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(RASTREX_INSTALLED_LIBRARIES)
if(RASTREX_INSTALL_STATIC)
  list(APPEND RASTREX_INSTALLED_LIBRARIES rastrex_lib)
endif()
if(RASTREX_INSTALL_SHARED)
  list(APPEND RASTREX_INSTALLED_LIBRARIES rastrex_shared)
endif()
# A Windows DLL is a runtime file: it goes beside the programs in bin/, its import library
# (librastrex.dll.a) into lib/.
install(TARGETS ${RASTREX_INSTALLED_LIBRARIES} EXPORT rastrexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(header ${RASTREX_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastrex/${folder})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/rastrex/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastrex)

install(EXPORT rastrexTargets NAMESPACE rastrex:: FILE rastrexTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rastrex)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rastrexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rastrexConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rastrex)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rastrexConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rastrexConfig.cmake
              ${PROJECT_BINARY_DIR}/rastrexConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rastrex)

# The pkg-config file finds its prefix relative to its own folder, so an installed tree can move.
# Linked statically (pkg-config --static), the archive needs the math library (floor) besides
# the C++ runtime, which the C++ compiler that builds a consumer links by itself.
file(RELATIVE_PATH RASTREX_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" RASTREX_PC_TO_PREFIX "${RASTREX_PC_TO_PREFIX}")
set(RASTREX_PC_LIBS_PRIVATE "-lm")
configure_file(${PROJECT_SOURCE_DIR}/cmake/rastrex.pc.in ${PROJECT_BINARY_DIR}/rastrex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rastrex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(GLOB RASTREX_MAN_PAGES ${PROJECT_SOURCE_DIR}/doc/*.1)
install(FILES ${RASTREX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The API reference, when `make docs` (the target docs) has built it in this build folder.
install(DIRECTORY ${PROJECT_BINARY_DIR}/doc/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL)
install(DIRECTORY ${PROJECT_BINARY_DIR}/doc/man/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        OPTIONAL)
