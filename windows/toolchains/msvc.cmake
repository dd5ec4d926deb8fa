# Windows DLLs in the MSVC C++ ABI: clang-14 and lld-link against Wine's Windows and C runtime
# headers. There is no C++ library for this target; windows/msvc/include has the few C++
# headers the sources include, over the C runtime's. Included by msvc-ARCH.cmake, which sets
# VEX_WIN_ARCH (i686 or x86_64).
set(CMAKE_SYSTEM_NAME Windows)
if(VEX_WIN_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(VEX_WIN_ABI MSVC)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${VEX_WIN_ARCH}-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET ${VEX_WIN_ARCH}-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)
# Nothing links without our own runtime pieces, so the compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
