# find_package(vexPlasma): the vexPlasma host SDK and the plasma module, as imported targets.
# The same file serves an installed Linux prefix (lib/cmake/vexPlasma/ of it) and the Windows
# archive (lib/cmake/vexPlasma/ of it); both are found relative to this file, so either can be
# moved.
#
#   vexPlasma::host       headers and engine libraries a host (or an effect) builds against
#   vexPlasma::effPlasma  the module (a MODULE library: load it, do not link it); on Windows the
#                         build of the consumer's C++ ABI
#   vexPlasma_MODULE      the module's full path
#   vexPlasma_RUNTIME_DIR where the host libraries live at run time (Windows: copy the DLLs
#                         from here next to the program)
#   vexPlasma_EXAMPLES_DIR the bundled parameter files and palettes
#
# On Windows the C++ ABI is taken from the compiler (MSVC, or clang targeting *-msvc, is "msvc";
# MinGW is "gnu"); set vexPlasma_ABI to "gnu" or "msvc" to choose.
get_filename_component(_vex_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(TARGET vexPlasma::host)
  return()
endif()

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_vex_arch x86_64)
  else()
    set(_vex_arch i686)
  endif()
  if(NOT vexPlasma_ABI)
    if(MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_COMPILER_TARGET MATCHES "msvc")
      set(vexPlasma_ABI msvc)
    else()
      set(vexPlasma_ABI gnu)
    endif()
  endif()
  string(TOLOWER "${vexPlasma_ABI}" vexPlasma_ABI)
  if(NOT vexPlasma_ABI MATCHES "^(gnu|msvc)$")
    set(vexPlasma_FOUND FALSE)
    set(vexPlasma_NOT_FOUND_MESSAGE "vexPlasma_ABI is '${vexPlasma_ABI}': gnu or msvc")
    return()
  endif()
  set(_vex_root "${_vex_prefix}/${_vex_arch}")
  set(vexPlasma_RUNTIME_DIR "${_vex_root}/host")
  set(vexPlasma_MODULE "${_vex_root}/${vexPlasma_ABI}/effPlasma.dll")
  set(vexPlasma_EXAMPLES_DIR "${_vex_prefix}/examples")
  set(_vex_includes "${_vex_prefix}/include")
  set(_vex_libs hxKernel hxFileIO hxMemLeak)
else()
  set(vexPlasma_RUNTIME_DIR "${_vex_prefix}/lib")
  set(vexPlasma_MODULE "${_vex_prefix}/lib/vexPlasma/effPlasma.so")
  set(vexPlasma_EXAMPLES_DIR "${_vex_prefix}/share/vexPlasma/examples")
  set(_vex_includes "${_vex_prefix}/include/vexPlasma" "${_vex_prefix}/include/vexPlasma/platform")
  set(_vex_libs hxBase hxDevice hxKernel hxFileIO hxMemLeak vexWin32)
endif()

if(NOT EXISTS "${vexPlasma_MODULE}")
  set(vexPlasma_FOUND FALSE)
  set(vexPlasma_NOT_FOUND_MESSAGE "vexPlasma: no module at ${vexPlasma_MODULE}")
  return()
endif()

set(_vex_targets)
foreach(_vex_lib ${_vex_libs})
  add_library(vexPlasma::${_vex_lib} SHARED IMPORTED)
  if(WIN32)
    if(vexPlasma_ABI STREQUAL "msvc")
      set(_vex_implib "${_vex_root}/lib/${_vex_lib}.lib")
    else()
      set(_vex_implib "${_vex_root}/lib/lib${_vex_lib}.dll.a")
    endif()
    set_target_properties(vexPlasma::${_vex_lib} PROPERTIES
      IMPORTED_LOCATION "${_vex_root}/host/${_vex_lib}.dll"
      IMPORTED_IMPLIB "${_vex_implib}")
  else()
    set_target_properties(vexPlasma::${_vex_lib} PROPERTIES
      IMPORTED_LOCATION "${_vex_prefix}/lib/lib${_vex_lib}.so"
      IMPORTED_SONAME "lib${_vex_lib}.so")
  endif()
  list(APPEND _vex_targets vexPlasma::${_vex_lib})
endforeach()

add_library(vexPlasma::host INTERFACE IMPORTED)
set_target_properties(vexPlasma::host PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_vex_includes}"
  INTERFACE_LINK_LIBRARIES "${_vex_targets}")
if(NOT WIN32)
  # The engine's reference device draws on worker threads.
  include(CMakeFindDependencyMacro)
  find_dependency(Threads)
  set_property(TARGET vexPlasma::host APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads
                                                                              ${CMAKE_DL_LIBS})
endif()

add_library(vexPlasma::effPlasma MODULE IMPORTED)
set_target_properties(vexPlasma::effPlasma PROPERTIES IMPORTED_LOCATION "${vexPlasma_MODULE}")

set(vexPlasma_FOUND TRUE)
unset(_vex_arch)
unset(_vex_root)
unset(_vex_includes)
unset(_vex_libs)
unset(_vex_lib)
unset(_vex_implib)
unset(_vex_targets)
