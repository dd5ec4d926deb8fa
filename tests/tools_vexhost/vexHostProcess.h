// Runs the vexhost executable as a child process, the way a user does, and gives back its
// exit status and what it printed. The module is never loaded into the test process.
#pragma once

#include <string>
#include <vector>

namespace vexhosttest {

struct Outcome {
  int nExit = -1;  // the exit status, or 128 + signal number when killed by one
  std::string sOut;
  std::string sErr;
  bool bTimedOut = false;  // it was still running at the deadline, and was killed
};

// The vexhost built with the tests, and effPlasma.so next to it.
std::string VexhostPath();
std::string BinFile(const std::string& sName);

// Runs vexhost with these arguments in the folder sCwd ("" for the test's own), with extra
// environment entries ("NAME=value") added to the test's.
Outcome RunVexhost(const std::vector<std::string>& aArgs, const std::string& sCwd = "",
                   const std::vector<std::string>& aEnv = {});
// The same, but a run still going after fSeconds is killed and reported with bTimedOut, so
// that a test of something that could hang fails instead.
Outcome RunVexhostWithin(double fSeconds, const std::vector<std::string>& aArgs,
                         const std::string& sCwd = "");

// RunVexhostWithin, with the files it writes limited to nMaxFileBytes each: a write past the
// limit fails with EFBIG (SIGXFSZ is ignored), as on a full disk.
Outcome RunVexhostLimited(double fSeconds, unsigned long long nMaxFileBytes,
                          const std::vector<std::string>& aArgs);

// A child process that runs until Stop (or destruction): SIGTERM, then waits for it.
class Child {
 public:
  Child(const std::vector<std::string>& aArgv, const std::string& sLog);
  // With standard output and error in their own files, extra environment entries and a
  // working folder ("" for the test's own).
  Child(const std::vector<std::string>& aArgv, const std::string& sOut, const std::string& sErr,
        const std::vector<std::string>& aEnv, const std::string& sCwd = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Started() const { return m_nPid > 0; }
  // True while it has not exited.
  bool Running();
  void Stop();
  // Sends a signal while it runs.
  void Signal(int nSignal);
  // Its exit status (128 + signal when killed by one), or -1 when it was still running after
  // fSeconds and has been killed.
  int Wait(double fSeconds);

 private:
  int m_nPid = -1;
};

std::string ReadFile(const std::string& sPath);
void WriteFile(const std::string& sPath, const std::string& sText);

// Formats argument lists for failure messages.
std::string Join(const std::vector<std::string>& aArgs);

// The lines of a text that are not empty, without their line feeds: what a program printed.
std::vector<std::string> NonEmptyLines(const std::string& sText);

}  // namespace vexhosttest
