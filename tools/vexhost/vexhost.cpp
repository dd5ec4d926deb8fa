// vexhost: the reference host program. It runs an effect module as an engine would and
// turns what it draws into images, a video stream, a call trace or a live window.
#include <csignal>

#include "vexHostOptions.h"
#include "vexHostRun.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader of -o - that goes away must end the run with an error, not kill it silently.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  vexHostOptions options;
  const int nStop = vexHostOptions_Parse(argc, argv, &options);
  if (nStop >= 0) return nStop;
  return vexHost_Run(options);
}
