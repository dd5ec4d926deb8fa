// The MP4 and WebM writer of a vexhost built without FFmpeg's libraries, and of the Windows
// vexhost: there is none, and asking for one says why, before anything is rendered.
#include <stdexcept>

#include "vexVideo.h"

bool vexVideo_Available() { return false; }

std::string vexVideo_Unavailable() {
#ifdef _WIN32
  return ".mp4 and .webm output is Linux only; write .y4m (or a %d PNG sequence) and encode it "
         "with ffmpeg";
#else
  return "this vexhost was built without FFmpeg's libraries, so it writes no .mp4 or .webm "
         "(install libavformat-dev libavcodec-dev libavutil-dev, or scripts/install-deps.sh "
         "video, and build again)";
#endif
}

struct vexVideoWriter::State {};

std::string vexVideoWriter::SizeProblem(Codec, unsigned, unsigned) { return ""; }

vexVideoWriter::vexVideoWriter(const std::string& sPath, Codec, unsigned, unsigned, double, int)
    : m_sPath(sPath) {
  throw std::runtime_error("cannot write '" + sPath + "': " + vexVideo_Unavailable());
}

vexVideoWriter::~vexVideoWriter() = default;

// No writer is ever made, so these are never called.
void vexVideoWriter::AddFrame(const std::uint32_t*) {}

void vexVideoWriter::Close() {}

void vexVideoWriter::Drain() {}
