# MSVC-ABI programs (clang + lld-link) for i686, built against the Windows archive; see
# msvc-app.cmake.
set(VEX_WIN_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-app.cmake)
