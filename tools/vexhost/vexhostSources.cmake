# vexhost's sources that the Linux build (tools/vexhost/CMakeLists.txt) and the Windows build
# (windows/vexhost/CMakeLists.txt) both compile, so that a file added to a part reaches both.
# What stays per platform: the device, module loading, the engine controls, the trace file, PNG,
# WebP and video writing, and the window.
get_filename_component(vexhost_root "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)

# The geometry, compiled with -ffp-contract=off in every build: no fused multiply-add may change
# a rounding, so the vertices are the same bit for bit on both platforms.
set(VEXHOST_SCENE_SOURCES
  ${vexhost_root}/scenes/vexCamera.cpp
  ${vexhost_root}/scenes/vexScene.cpp
  ${vexhost_root}/scenes/vexSceneCube.cpp
  ${vexhost_root}/scenes/vexSceneMath.cpp
  ${vexhost_root}/scenes/vexSceneQuad.cpp
  ${vexhost_root}/scenes/vexSceneTunnel.cpp
)

# The image code: the GIF encoder and its quantizer, Y4M, scaling, the temporary-name files.
set(VEXHOST_IMAGE_SOURCES
  ${vexhost_root}/outputs/gif/vexGif.cpp
  ${vexhost_root}/outputs/gif/vexGifFrameEncoder.cpp
  ${vexhost_root}/outputs/gif/vexGifLzw.cpp
  ${vexhost_root}/outputs/gif/vexQuantize.cpp
  ${vexhost_root}/outputs/gif/vexQuantizeCut.cpp
  ${vexhost_root}/outputs/gif/vexQuantizeHistogram.cpp
  ${vexhost_root}/outputs/gif/vexQuantizeMap.cpp
  ${vexhost_root}/outputs/gif/vexQuantizePalette.cpp
  ${vexhost_root}/outputs/gif/vexQuantizeReserve.cpp
  ${vexhost_root}/outputs/vexOutputFile.cpp
  ${vexhost_root}/outputs/vexScale.cpp
  ${vexhost_root}/outputs/vexY4m.cpp
)

# The session, its options and outputs, the parameter text, the viewer's logic and the scenes.
set(VEXHOST_CORE_SOURCES
  ${vexhost_root}/module/vexModuleEntries.cpp
  ${vexhost_root}/outputs/vexFileKind.cpp
  ${vexhost_root}/outputs/vexFrameOutput.cpp
  ${vexhost_root}/outputs/vexFrameWriter.cpp
  ${vexhost_root}/outputs/vexFrameWriterGif.cpp
  ${vexhost_root}/outputs/vexFrameWriterPng.cpp
  ${vexhost_root}/outputs/vexFrameWriterStream.cpp
  ${vexhost_root}/outputs/vexFrameWriterWebp.cpp
  ${vexhost_root}/outputs/vexOutputTarget.cpp
  ${vexhost_root}/outputs/vexWorkers.cpp
  ${vexhost_root}/params/vexParamText.cpp
  ${vexhost_root}/params/vexParamsFile.cpp
  ${vexhost_root}/session/vexBackground.cpp
  ${vexhost_root}/session/vexCadence.cpp
  ${vexhost_root}/session/vexHostOptions.cpp
  ${vexhost_root}/session/vexHostRun.cpp
  ${vexhost_root}/session/vexPaths.cpp
  ${vexhost_root}/session/vexProgress.cpp
  ${vexhost_root}/session/vexRunProfile.cpp
  ${vexhost_root}/session/vexTextureWatch.cpp
  ${vexhost_root}/viewer/vexViewer.cpp
  ${VEXHOST_SCENE_SOURCES}
)
set_source_files_properties(${VEXHOST_SCENE_SOURCES} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The parts' folders, each with the headers of its part.
set(VEXHOST_INCLUDE_DIRS
  ${vexhost_root}/devices
  ${vexhost_root}/module
  ${vexhost_root}/outputs
  ${vexhost_root}/outputs/gif
  ${vexhost_root}/params
  ${vexhost_root}/scenes
  ${vexhost_root}/session
  ${vexhost_root}/viewer
)
