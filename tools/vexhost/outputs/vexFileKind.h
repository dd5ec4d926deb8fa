// vexFileKind: what a path names when it is not a regular file, in words for a message.
#pragma once

#include <sys/types.h>

// "a FIFO", "a folder", "a character device", "a block device", "a socket", or "not a file"
// for anything else that is not a regular file; null for a regular file.
const char* vexFileKind_Describe(mode_t nMode);
