# The plasma module's sources and include folders, shared by the Linux build and the Windows
# builds (windows/CMakeLists.txt), so both compile exactly the same module.
get_filename_component(vex_module_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VEX_MODULE_SOURCES
  ${vex_module_root}/host/vexMemory.cpp
  ${vex_module_root}/vexUtils/vexParamLine.cpp
  ${vex_module_root}/vexUtils/vexStringParams.cpp
  ${vex_module_root}/vexUtils/vexBoundedText.cpp
  ${vex_module_root}/vexUtils/vexPaletteFailure.cpp
  ${vex_module_root}/vexUtils/LoadPalette.cpp
  ${vex_module_root}/vexUtils/vexPaletteFile.cpp
  ${vex_module_root}/vexUtils/vexPaletteHeader.cpp
  ${vex_module_root}/vexUtils/vexPaletteRules.cpp
  ${vex_module_root}/vexUtils/vexPaletteRow.cpp
  ${vex_module_root}/vexUtils/vexPaletteBmp.cpp
  ${vex_module_root}/vexUtils/vexPaletteTga.cpp
  ${vex_module_root}/platform/d3dx8/D3DXFilterTexture.cpp
  ${vex_module_root}/effects/vexaBaseEffect.cpp
  ${vex_module_root}/effects/vexLastFailure.cpp
  ${vex_module_root}/effects/effPlasma/effPlasma.cpp
  ${vex_module_root}/effects/effPlasma/vexaPlasmaEffect.cpp
  ${vex_module_root}/effects/effPlasma/CPlasmaRoutine.cpp
  ${vex_module_root}/effects/effPlasma/CPlasmaDrawPath.cpp
  ${vex_module_root}/effects/effPlasma/CPlasmaColumnLanes.cpp
  ${vex_module_root}/effects/effPlasma/CPlasmaRowByRow.cpp
)
# Our D3DX (platform/d3dx8) is part of the module on every platform; the Win32 and Direct3D
# headers are the platform's own on Windows and our stand-ins in platform/ on Linux.
set(VEX_MODULE_INCLUDES
  ${vex_module_root}/effects
  ${vex_module_root}/effects/effPlasma
  ${vex_module_root}/vexUtils
  ${vex_module_root}/host
  ${vex_module_root}/platform/d3dx8
)
