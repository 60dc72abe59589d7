# Cross-build for 64-bit Windows with Debian's mingw-w64 toolchain, posix
# thread model (std::thread and thread_local work as on Linux):
#   apt-get install g++-mingw-w64-x86-64-posix wine64
#   cmake --preset windows
# Test programs run under Wine, which ctest and test discovery call through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIRV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIRV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIRV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIRV_MINGW_PREFIX}-windres)

# Libraries and programs come from the target's sysroot; headers and CMake
# package files of header-only libraries (CLI11, nlohmann_json) may also come
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUIRV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(QUIRV_WINE NAMES wine64 wine
  PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUIRV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIRV_WINE})
endif()
