// Reading a palette file that is already there, for --preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole of sPath. A failure (missing, unreadable, a folder) throws vexpalIoError naming
// the path and the system's reason.
std::vector<std::uint8_t> vexpalReadFile(const std::string& sPath);
