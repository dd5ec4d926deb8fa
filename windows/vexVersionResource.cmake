# vex_version_resource(TARGET DESCRIPTION): gives a Windows DLL or EXE target its VERSIONINFO,
# windows/vexVersion.rc.in configured with the project's version and the binary's own name and
# description. Included by windows/CMakeLists.txt and the projects of vexhost.exe and vexpal.exe.
#
# The resource is compiled by a custom command into an object the linker takes as it is (COFF
# from windres for MinGW, a .res from llvm-rc, which lld-link converts), not through CMake's RC
# language: its compile rule would get the C++ options and definitions these projects set for
# every language, which neither resource compiler understands.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/vexVersion.cmake)

if(NOT VEX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VEX_VERSION '${VEX_VERSION}' is not MAJOR.MINOR.PATCH, as VERSIONINFO needs")
endif()
set(VEX_RC_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  # Each part is one 16-bit half of the fixed version's two 32-bit words.
  if(part GREATER 65535)
    message(FATAL_ERROR "VEX_VERSION '${VEX_VERSION}': ${part} does not fit in VERSIONINFO's 16 bits")
  endif()
endforeach()
set(VEX_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/vexVersion.rc.in)

if(NOT VEX_RC_COMPILER)
  set(VEX_RC_COMPILER ${CMAKE_RC_COMPILER})
endif()
if(NOT VEX_RC_COMPILER)
  message(FATAL_ERROR "no resource compiler: the toolchain file sets CMAKE_RC_COMPILER")
endif()

function(vex_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(prefix ${target} PREFIX)
  if(NOT prefix)
    set(prefix "")
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(VEX_RC_FILE_TYPE 1)
    set(VEX_RC_FILE_NAME ${target}.exe)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(VEX_RC_FILE_TYPE 2)
    set(VEX_RC_FILE_NAME ${prefix}${target}.dll)
  else()
    message(FATAL_ERROR "vex_version_resource: ${target} is neither an EXE nor a DLL")
  endif()
  set(VEX_RC_INTERNAL_NAME ${target})
  set(VEX_RC_DESCRIPTION "${description}")

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/version/${target}.rc)
  configure_file(${VEX_RC_TEMPLATE} ${rc} @ONLY)
  if(VEX_RC_COMPILER MATCHES "llvm-rc")
    set(res ${CMAKE_CURRENT_BINARY_DIR}/version/${target}.res)
    # "--" ends the options: llvm-rc reads a path such as /check/x.rc as
    # the /C (code page) option followed by its value.
    set(compile ${VEX_RC_COMPILER} -no-cpp /FO ${res} -- ${rc})
  else()
    set(res ${CMAKE_CURRENT_BINARY_DIR}/version/${target}.rc.obj)
    set(compile ${VEX_RC_COMPILER} -O coff -i ${rc} -o ${res})
  endif()
  add_custom_command(OUTPUT ${res} COMMAND ${compile} DEPENDS ${rc} VERBATIM)
  set_source_files_properties(${res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${res})
endfunction()
