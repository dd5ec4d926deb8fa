// vexOpenFlags: the open() flags vexhost's file code uses, on C runtimes that lack some. The
// Windows one has no non-blocking, controlling-terminal or link-refusing opens (it needs
// none: its names are no FIFOs, and vexhost makes no links there), calls close-on-exec "no
// inherit", and opens files as text unless O_BINARY says otherwise.
#pragma once

#include <fcntl.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
