# GNU-ABI (MinGW-w64) builds for i686; see mingw.cmake.
set(VEX_WIN_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
