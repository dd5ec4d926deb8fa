# MSVC-ABI (clang + lld-link) builds for x86_64; see msvc.cmake.
set(VEX_WIN_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/msvc.cmake)
