# MSVC-ABI programs (clang + lld-link) for x86_64, built against the Windows archive; see
# msvc-app.cmake.
set(VEX_WIN_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-app.cmake)
