// Names of the kinds of file (vexFileKind.h).
#include "vexFileKind.h"

#include <sys/stat.h>

// Only the mode's type bits count, not its permissions; the result is a string literal, never to
// be freed.
const char* vexFileKind_Describe(mode_t nMode) {
  if (S_ISREG(nMode)) return nullptr;
  if (S_ISFIFO(nMode)) return "a FIFO";
  if (S_ISDIR(nMode)) return "a folder";
  if (S_ISCHR(nMode)) return "a character device";
#ifdef S_ISBLK
  if (S_ISBLK(nMode)) return "a block device";
#endif
#ifdef S_ISSOCK
  if (S_ISSOCK(nMode)) return "a socket";
#endif
  // Sockets and block devices also end here where the platform lacks their macros.
  return "not a file";
}
