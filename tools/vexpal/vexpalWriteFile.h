// Writing the finished file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes aBytes to sPath, replacing any file there. A failure throws vexpalIoError naming the
// path and the system's reason; the file may then be missing or short.
void vexpalWriteFile(const std::string& sPath, const std::vector<std::uint8_t>& aBytes);
