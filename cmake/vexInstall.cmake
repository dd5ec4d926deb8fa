# `cmake --install build --prefix DIR`: the programs, the engine libraries and the module, the
# headers a host or an effect is built against, the examples, man pages, and a CMake package
# and a pkg-config file for engine developers. Every path inside the prefix is relative (RPATHs
# through $ORIGIN, the package and .pc file through their own location), so a prefix can be
# moved or unpacked anywhere.
#
#   bin/                      vexhost, vexpal
#   lib/                      libhxBase.so, libhxDevice.so, libhxKernel.so, libhxFileIO.so,
#                             libhxMemLeak.so, libvexWin32.so
#   lib/vexPlasma/            effPlasma.so, the module
#   lib/cmake/vexPlasma/      vexPlasmaConfig.cmake (find_package(vexPlasma))
#   lib/pkgconfig/            vexPlasma.pc
#   include/vexPlasma/        the effect interface, the host services and the host's controls;
#   include/vexPlasma/platform/  our Win32 and Direct3D 8 headers (<windows.h>, <d3d8.h>)
#   share/vexPlasma/examples/ parameter files, palettes and the minimal host's source
#   share/man/man1/           vexhost.1, vexpal.1
include(CMakePackageConfigHelpers)

# Fixed names, not GNUInstallDirs' settable ones: the package file and the .pc file find
# everything relative to themselves by these.
set(VEX_INSTALL_INCLUDE include/vexPlasma)
set(VEX_INSTALL_CMAKE lib/cmake/vexPlasma)

set(VEX_ENGINE_LIBS hxBase hxDevice hxKernel hxFileIO hxMemLeak)
set_target_properties(${VEX_ENGINE_LIBS} vexWin32 PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(effPlasma PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS ${VEX_ENGINE_LIBS} vexWin32 LIBRARY DESTINATION lib)
install(TARGETS effPlasma LIBRARY DESTINATION lib/vexPlasma)

install(FILES
  effects/vexaBaseEffect.h
  effects/vexEffectExport.h
  host/vexHostApi.h
  host/hxKernel.h
  host/hxFileIO.h
  host/hxMemLeak.h
  host/hxHostControl.h
  host/vexMemory.h
  engine/hxBase/hxEngineApi.h
  engine/hxDevice/hxTracedDevice.h
  engine/hxDevice/hxReferenceDevice.h
  engine/hxDevice/hxRasterState.h
  engine/hxDevice/hxRasterStateSource.h
  engine/hxDevice/hxTLVertex.h
  DESTINATION ${VEX_INSTALL_INCLUDE})
install(FILES platform/windows.h platform/d3d8.h platform/vexPlatformExport.h
        DESTINATION ${VEX_INSTALL_INCLUDE}/platform)

install(DIRECTORY examples/ DESTINATION share/vexPlasma/examples
        PATTERN "make-palettes.sh" EXCLUDE)
install(FILES README.md DESTINATION share/doc/vexPlasma)

if(VEX_BUILD_TOOLS)
  set_target_properties(vexhost PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS vexhost vexpal RUNTIME DESTINATION bin)
  # The man pages are made from the installed programs' own --help and --version, at install
  # time, so that a build configured before help2man was there still gets them.
  install(CODE "
    set(VEX_MAN_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
    set(VEX_MAN_BIN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/vexManPages.cmake\")")
endif()

write_basic_package_version_file(${CMAKE_BINARY_DIR}/vexPlasmaConfigVersion.cmake
  VERSION ${VEX_VERSION} COMPATIBILITY SameMinorVersion)
configure_file(cmake/vexPlasma.pc.in ${CMAKE_BINARY_DIR}/vexPlasma.pc @ONLY)
install(FILES cmake/vexPlasmaConfig.cmake ${CMAKE_BINARY_DIR}/vexPlasmaConfigVersion.cmake
        DESTINATION ${VEX_INSTALL_CMAKE})
install(FILES ${CMAKE_BINARY_DIR}/vexPlasma.pc DESTINATION lib/pkgconfig)
