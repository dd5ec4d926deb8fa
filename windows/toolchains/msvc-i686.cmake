# MSVC-ABI (clang + lld-link) builds for i686; see msvc.cmake.
set(VEX_WIN_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/msvc.cmake)
