# Installation: the program, the library with its headers under include/rastrex, a CMake
# package (find_package(rastrex) gives rastrex::rastrex), a pkg-config file and the man pages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS rastrex rastrex-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rastrex_lib EXPORT rastrexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(module base image jpeg tiff win platform)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${module}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastrex/${module}
          FILES_MATCHING PATTERN "*.h" PATTERN "posix" EXCLUDE PATTERN "soft" EXCLUDE)
endforeach()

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
file(RELATIVE_PATH RASTREX_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/rastrex.pc.in ${PROJECT_BINARY_DIR}/rastrex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rastrex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(GLOB RASTREX_MAN_PAGES ${PROJECT_SOURCE_DIR}/doc/*.1)
install(FILES ${RASTREX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
