# Programs of an engine developer in the MSVC C++ ABI, the way Microsoft's compiler would build
# them against the Windows archive: the stand-in for a Visual C++ environment, made of clang-14
# and lld-link over Wine's headers, as the module's MSVC-ABI builds are. What a C runtime
# library would bring (msvcrt.dll's import library, the console start-up) comes from windows/defs
# and windows/msvc, and is linked into every program; there is no C++ library. Included by
# msvc-app-ARCH.cmake, which sets VEX_WIN_ARCH (i686 or x86_64).
include(${CMAKE_CURRENT_LIST_DIR}/msvc.cmake)
get_filename_component(VEX_WIN_SOURCE "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VEX_WIN_SOURCE ${VEX_WIN_SOURCE} CACHE INTERNAL "")
set(VEX_WIN_ARCH ${VEX_WIN_ARCH} CACHE INTERNAL "")
set(vex_wine_include /usr/include/wine/wine)
string(JOIN " " CMAKE_CXX_FLAGS_INIT -fno-exceptions -fno-rtti -fno-stack-protector -nostdlibinc
       -D_MSVCR_VER=0 "-include ${VEX_WIN_SOURCE}/msvc/include/vexMsvcCompat.h"
       "-isystem ${VEX_WIN_SOURCE}/msvc/include" "-isystem ${vex_wine_include}/msvcrt"
       "-isystem ${vex_wine_include}/windows")
# The link rule has to come after CMake's own platform rules, which this file is read before.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/msvc-app-rules.cmake)
