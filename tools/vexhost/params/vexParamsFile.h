// vexParamsFile: the parameter file vexhost hands to Create, read whole but only when it is a
// plain text file of a sane size, and never from a stream that could block or never end.
#pragma once

#include <cstddef>
#include <string>

// The largest parameter file vexhost reads. The module keeps one tracked line buffer per line
// and searches the lines from the first for every key, so texts of megabytes work; anything
// larger is a wrong file rather than a configuration.
constexpr std::size_t vexParamsFileMaxBytes = std::size_t{16} << 20;

// Reads the file at sPath into *pText. It must be a regular file (a link to one is fine) of at
// most vexParamsFileMaxBytes bytes without a NUL byte: the module sees its text only up to the
// first NUL, so a file holding one (UTF-16 text, a binary named by mistake) would silently lose
// the rest. False with the reason, one line naming the file, in *pError.
// A UTF-8 byte order mark at the start is left out of *pText, since the module would read it
// as part of the first key, and named in *pWarning (cleared when there is nothing to say).
bool vexParamsFile_Read(const std::string& sPath, std::string* pText, std::string* pError,
                        std::string* pWarning = nullptr);
