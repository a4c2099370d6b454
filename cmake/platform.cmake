# The platform layer under the library: platform/posix with the software display of
# platform/soft on Linux and other POSIX systems, platform/win32 (the system's own services,
# GDI and USER) on Windows. Takes RASTREX_LIB_SOURCES as the library's glob found it and leaves
# the one platform's sources in it.
list(FILTER RASTREX_LIB_SOURCES EXCLUDE REGEX "/platform/(posix|soft|win32)/")
if(WIN32)
  file(GLOB RASTREX_PLATFORM_SOURCES CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/*.cpp)
  # The Windows libraries the layer calls; the C++ runtime is linked in (-static).
  set(RASTREX_PLATFORM_LIBS user32 gdi32)
else()
  file(GLOB RASTREX_PLATFORM_SOURCES CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_LIST_DIR}/../platform/posix/*.cpp
       ${CMAKE_CURRENT_LIST_DIR}/../platform/soft/*.cpp)
  set(RASTREX_PLATFORM_LIBS)
endif()
list(APPEND RASTREX_LIB_SOURCES ${RASTREX_PLATFORM_SOURCES})
