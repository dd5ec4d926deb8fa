// vexhost: the reference host program. It runs an effect module as an engine would and
// turns what it draws into images, a call trace or a live window.
#include "vexHostOptions.h"
#include "vexHostRun.h"

int main(int argc, char** argv) {
  vexHostOptions options;
  const int nStop = vexHostOptions_Parse(argc, argv, &options);
  if (nStop >= 0) return nStop;
  return vexHost_Run(options);
}
