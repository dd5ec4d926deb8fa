# GNU-ABI (MinGW-w64) builds for x86_64; see mingw.cmake.
set(VEX_WIN_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
