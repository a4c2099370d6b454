# The library, from RASTREX_LIB_SOURCES: compiled once, position-independent and with every
# symbol hidden except those the public headers declare between RASTREX_API_BEGIN and
# RASTREX_API_END (base/api.h). From the same objects:
#   rastrex_lib     librastrex.a, the static archive. The project's programs, tests, fuzz
#                   targets and benchmarks link it, so they may also reach internal stages.
#   rastrex_shared  librastrex.so.MAJOR, the shared library, for consumers only.
# Which of the two are installed: both by default; BUILD_SHARED_LIBS=ON installs only the
# shared library, BUILD_SHARED_LIBS=OFF only the archive.
if(NOT DEFINED BUILD_SHARED_LIBS)
  set(RASTREX_INSTALL_SHARED ON)
  set(RASTREX_INSTALL_STATIC ON)
elseif(BUILD_SHARED_LIBS)
  set(RASTREX_INSTALL_SHARED ON)
  set(RASTREX_INSTALL_STATIC OFF)
else()
  set(RASTREX_INSTALL_SHARED OFF)
  set(RASTREX_INSTALL_STATIC ON)
endif()

# The installed headers, relative to the source folder. Everything else is internal: the
# codecs' shared state, stage and SIMD headers, the platform layer's system interface.
set(RASTREX_PUBLIC_HEADERS
    base/api.h base/buffer.h base/chartab.h base/decimal.h base/file.h base/keyfield.h
    base/msg.h base/num.h base/ptr.h base/str.h base/textfile.h
    image/display.h image/image.h image/palette.h image/reader.h
    jpeg/jpeg.h tiff/tiff.h
    win/draw.h win/keybuf.h win/rect.h
    platform/gdi.h)

# rastrex/version.h, from the project's version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
               ${PROJECT_BINARY_DIR}/include/rastrex/version.h @ONLY)

add_library(rastrex_objects OBJECT ${RASTREX_LIB_SOURCES})
set_target_properties(rastrex_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Calls between the library's own public functions need not go through the symbol table.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-semantic-interposition RASTREX_HAS_NO_INTERPOSITION)
if(RASTREX_HAS_NO_INTERPOSITION)
  target_compile_options(rastrex_objects PRIVATE -fno-semantic-interposition)
endif()
rastrex_warnings(rastrex_objects)

# In the build tree the modules are included from the source folder ("base/msg.h") and the
# generated header as "rastrex/version.h"; an installed tree has everything under
# include/rastrex/, and its headers include each other by relative paths, so a consumer needs
# only the prefix's include folder and none of its own headers can stand in for ours.
function(rastrex_library_interface target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # The system libraries the platform layer calls (cmake/platform.cmake).
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "OBJECT_LIBRARY")
    target_link_libraries(${target} PUBLIC ${RASTREX_PLATFORM_LIBS})
  endif()
endfunction()
rastrex_library_interface(rastrex_objects)

add_library(rastrex_lib STATIC $<TARGET_OBJECTS:rastrex_objects>)
set_target_properties(rastrex_lib PROPERTIES OUTPUT_NAME rastrex EXPORT_NAME rastrex_static)
rastrex_library_interface(rastrex_lib)
add_library(rastrex::rastrex ALIAS rastrex_lib)

add_library(rastrex_shared SHARED $<TARGET_OBJECTS:rastrex_objects>)
set_target_properties(rastrex_shared PROPERTIES
  OUTPUT_NAME rastrex EXPORT_NAME rastrex_shared
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
rastrex_library_interface(rastrex_shared)
# Its symbol table: the public headers' names only (cmake/symbols.cmake), through a version
# script on ELF platforms and a module-definition file for a Windows DLL.
set(headers)
foreach(header ${RASTREX_PUBLIC_HEADERS})
  list(APPEND headers ${PROJECT_SOURCE_DIR}/${header})
endforeach()
list(APPEND headers ${PROJECT_BINARY_DIR}/include/rastrex/version.h)
string(REPLACE ";" "|" header_list "${headers}")
set(RASTREX_SYMBOL_MAP ${PROJECT_BINARY_DIR}/rastrex.map)
add_custom_command(OUTPUT ${RASTREX_SYMBOL_MAP}
  COMMAND ${CMAKE_COMMAND} "-DHEADERS=${header_list}" -DOUT=${RASTREX_SYMBOL_MAP}
          -P ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake
  DEPENDS ${headers} ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake VERBATIM)
add_custom_target(rastrex_symbol_map DEPENDS ${RASTREX_SYMBOL_MAP})
if(WIN32)
  # rastrex.dll (with its import library librastrex.dll.a) exports the same names through a
  # module-definition file made from the objects just before the link, so that no declaration
  # needs a mark of its own; the C++ and thread runtimes are linked in, as into the programs.
  set(RASTREX_DEF_FILE ${PROJECT_BINARY_DIR}/rastrex.def)
  set(underscore 0)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(underscore 1)
  endif()
  add_custom_command(TARGET rastrex_shared PRE_LINK
    COMMAND ${CMAKE_COMMAND} "-DHEADERS=${header_list}" -DNM=${CMAKE_NM}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:rastrex_objects>,|>" -DUNDERSCORE=${underscore}
            -DOUT=${RASTREX_DEF_FILE} -P ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake
    VERBATIM)
  set_target_properties(rastrex_shared PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME rastrex)
  target_link_options(rastrex_shared PRIVATE ${RASTREX_DEF_FILE} -static)
else()
  add_dependencies(rastrex_shared rastrex_symbol_map)
  set_target_properties(rastrex_shared PROPERTIES LINK_DEPENDS ${RASTREX_SYMBOL_MAP})
  target_link_options(rastrex_shared PRIVATE -Wl,--version-script=${RASTREX_SYMBOL_MAP})
endif()
# Every symbol the library uses must be resolved when it is linked (the sanitizer runtimes are
# resolved by the programs that load it).
if(NOT RASTREX_SANITIZE AND NOT RASTREX_FUZZ)
  target_link_options(rastrex_shared PRIVATE -Wl,--no-undefined)
endif()
if(NOT RASTREX_INSTALL_SHARED)
  set_target_properties(rastrex_shared PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# The API reference (`make docs`): Doxygen over the public headers; any warning fails it.
find_program(RASTREX_DOXYGEN doxygen)
if(RASTREX_DOXYGEN)
  set(RASTREX_DOCS_DIR ${PROJECT_BINARY_DIR}/doc)
  set(RASTREX_DOCS_INPUT)
  foreach(header ${RASTREX_PUBLIC_HEADERS})
    string(APPEND RASTREX_DOCS_INPUT " ${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  string(APPEND RASTREX_DOCS_INPUT " ${PROJECT_BINARY_DIR}/include/rastrex/version.h")
  string(APPEND RASTREX_DOCS_INPUT " ${PROJECT_SOURCE_DIR}/doc/api.md")
  configure_file(${PROJECT_SOURCE_DIR}/doc/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} "-DHEADERS=${header_list}" -P ${PROJECT_SOURCE_DIR}/cmake/docs-files.cmake
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${RASTREX_DOCS_DIR}
    COMMAND ${RASTREX_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
endif()
