# Writes the CMake package files of the Windows archive into OUT (its lib/cmake/vexPlasma/):
#   cmake -DOUT=dist/windows/lib/cmake/vexPlasma -P cmake/vexWriteSdkPackage.cmake
# The same vexPlasmaConfig.cmake as the Linux install; the version file takes either arch.
include(${CMAKE_CURRENT_LIST_DIR}/vexVersion.cmake)
include(CMakePackageConfigHelpers)
if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=DIR -P vexWriteSdkPackage.cmake")
endif()
file(MAKE_DIRECTORY "${OUT}")
file(COPY ${CMAKE_CURRENT_LIST_DIR}/vexPlasmaConfig.cmake DESTINATION "${OUT}")
write_basic_package_version_file("${OUT}/vexPlasmaConfigVersion.cmake" VERSION ${VEX_VERSION}
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
