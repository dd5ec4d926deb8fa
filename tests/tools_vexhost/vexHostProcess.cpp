// Child processes with posix_spawn: output goes to files, so a chatty child cannot fill a
// pipe and hang the test.
#include "vexHostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "vexTestFiles.h"

// Starts programs with chosen output files, extra environment and working folder, then turns how
// they ended into one exit number. Run handles a whole vexhost call: it spawns, waits, then reads
// both captured streams into an Outcome, and the RunVexhost functions differ only in the limits
// they hand it. Child keeps a process running beside the test and holds its id in m_nPid, where -1
// means there is nothing left to signal or collect. Both go through Spawn for the start and
// WaitFor or WaitWithin for the end.
extern char** environ;

namespace vexhosttest {

namespace {

// The pointers lead into aText's own strings, so aText must outlive the result and stay unchanged
// while it is used. The closing null is how posix_spawn finds the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& aText) {
  std::vector<char*> aPointers;
  for (std::string& s : aText) aPointers.push_back(&s[0]);
  aPointers.push_back(nullptr);
  return aPointers;
}

// The test's environment with aExtra added; an entry of the same name is replaced.
std::vector<std::string> Environment(const std::vector<std::string>& aExtra) {
  std::vector<std::string> aEnv;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string sEntry = *p;
    // Only the part before the first = is compared: an extra "DISPLAY=:5" drops an inherited
    // "DISPLAY=:0". An extra "DISPLAY=" leaves the variable set but empty, not removed.
    const std::string sName = sEntry.substr(0, sEntry.find('='));
    bool bReplaced = false;
    for (const std::string& sExtra : aExtra) {
      bReplaced = bReplaced || sExtra.substr(0, sExtra.find('=')) == sName;
    }
    if (!bReplaced) aEnv.push_back(sEntry);
  }
  aEnv.insert(aEnv.end(), aExtra.begin(), aExtra.end());
  return aEnv;
}

int Spawn(std::vector<std::string> aArgv, const std::vector<std::string>& aExtraEnv,
          const std::string& sOut, const std::string& sErr, const std::string& sCwd) {
  // File actions run in the child in the order they are added. The output files are opened before
  // the change of folder, so relative output paths count from the test's folder, not from sCwd.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sOut.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, sErr.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A relative program path must keep meaning the same file after the change of folder.
  if (!sCwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, sCwd.c_str());
  std::vector<std::string> aEnv = Environment(aExtraEnv);
  std::vector<char*> argv = Pointers(aArgv);
  std::vector<char*> envp = Pointers(aEnv);
  pid_t nPid = -1;
  const int nError = posix_spawn(&nPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno; callers see just -1 for a child
  // that did not start.
  return nError == 0 ? nPid : -1;
}

// Follows the shell's convention for a death by signal, so SIGKILL (9) gives 137 and cannot be
// mistaken for a small ordinary exit code.
int ExitOf(int nStatus) {
  if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
  if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
  return -1;
}

int WaitFor(int nPid) {
  int nStatus = 0;
  while (waitpid(nPid, &nStatus, 0) < 0) {
  }
  return ExitOf(nStatus);
}

// The exit as WaitFor gives it, or -1 with *pbTimedOut set once the deadline passed; the
// child is killed then.
int WaitWithin(int nPid, double fSeconds, bool* pbTimedOut) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(fSeconds));
  *pbTimedOut = false;
  for (;;) {
    int nStatus = 0;
    const int nDone = waitpid(nPid, &nStatus, WNOHANG);
    // The child is polled before the deadline is checked, so one that has already ended gives its
    // real exit code even when fSeconds is 0.
    if (nDone == nPid) return ExitOf(nStatus);
    if (nDone < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Until it is collected the child keeps its process id, so this cannot hit a stranger even if
  // the child ended just after the last poll. The wait that follows removes the zombie.
  kill(nPid, SIGKILL);
  WaitFor(nPid);
  *pbTimedOut = true;
  return -1;
}

// vexhost with these arguments; with fSeconds > 0 it has that long to finish.
Outcome Run(const std::vector<std::string>& aArgs, const std::string& sCwd,
            const std::vector<std::string>& aEnv, double fSeconds,
            unsigned long long nMaxFileBytes = 0) {
  const vextest::TempFolder capture;
  const std::string sOut = capture.Path() + "/stdout";
  const std::string sErr = capture.Path() + "/stderr";
  std::vector<std::string> aArgv{VexhostPath()};
  aArgv.insert(aArgv.end(), aArgs.begin(), aArgs.end());
  Outcome outcome;
  // The child inherits the limit and the ignored signal; this process has them only for
  // the moment of the spawn.
  rlimit old{};
  struct sigaction previous {};
  const bool bLimit = nMaxFileBytes > 0 && getrlimit(RLIMIT_FSIZE, &old) == 0;
  if (bLimit) {
    struct sigaction ignore {};
    // An ignored signal stays ignored across exec. A child writing past the limit therefore gets a
    // failed write (EFBIG) it can report, where SIGXFSZ would by default kill it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit = old;
    // Lowers only the soft limit. The hard limit stays as it was, because an unprivileged process
    // could not raise it again afterwards.
    limit.rlim_cur = nMaxFileBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int nPid = Spawn(aArgv, aEnv, sOut, sErr, sCwd);
  // Must come before the throw below, or a failed start would leave the test process itself with
  // the small file limit.
  if (bLimit) {
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
  }
  if (nPid < 0) throw std::runtime_error("cannot start " + VexhostPath());
  outcome.nExit = fSeconds > 0.0 ? WaitWithin(nPid, fSeconds, &outcome.bTimedOut) : WaitFor(nPid);
  outcome.sOut = ReadFile(sOut);
  outcome.sErr = ReadFile(sErr);
  return outcome;
}

}  // namespace

std::string BinFile(const std::string& sName) {
  return std::string(VEX_TEST_BIN_DIR) + "/" + sName;
}

std::string VexhostPath() { return BinFile("vexhost"); }

Outcome RunVexhost(const std::vector<std::string>& aArgs, const std::string& sCwd,
                   const std::vector<std::string>& aEnv) {
  // A time of 0 selects the wait without a deadline.
  return Run(aArgs, sCwd, aEnv, 0.0);
}

Outcome RunVexhostWithin(double fSeconds, const std::vector<std::string>& aArgs,
                         const std::string& sCwd) {
  return Run(aArgs, sCwd, {}, fSeconds);
}

Outcome RunVexhostLimited(double fSeconds, unsigned long long nMaxFileBytes,
                          const std::vector<std::string>& aArgs) {
  return Run(aArgs, "", {}, fSeconds, nMaxFileBytes);
}

Child::Child(const std::vector<std::string>& aArgv, const std::string& sLog) {
  m_nPid = Spawn(aArgv, {}, sLog, sLog, "");
}

Child::Child(const std::vector<std::string>& aArgv, const std::string& sOut,
             const std::string& sErr, const std::vector<std::string>& aEnv,
             const std::string& sCwd) {
  m_nPid = Spawn(aArgv, aEnv, sOut, sErr, sCwd);
}

Child::~Child() { Stop(); }

void Child::Signal(int nSignal) {
  // The guard matters: kill with -1 would signal every process the user may signal.
  if (m_nPid > 0) kill(m_nPid, nSignal);
}

int Child::Wait(double fSeconds) {
  if (m_nPid <= 0) return -1;
  bool bTimedOut = false;
  const int nExit = WaitWithin(m_nPid, fSeconds, &bTimedOut);
  // The child has been collected by now, so its id may be reused by the system; forgetting it
  // turns later Signal, Wait and Stop calls into no-ops.
  m_nPid = -1;
  return bTimedOut ? -1 : nExit;
}

bool Child::Running() {
  if (m_nPid <= 0) return false;
  int nStatus = 0;
  // Finding the child ended also collects it, and its exit code is dropped: a later Wait returns
  // -1. A test that needs the code must call Wait without having seen false here.
  if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
    m_nPid = -1;
    return false;
  }
  return true;
}

void Child::Stop() {
  if (m_nPid <= 0) return;
  kill(m_nPid, SIGTERM);
  WaitFor(m_nPid);
  m_nPid = -1;
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened reads as an empty string, just like an empty one, so callers can
  // poll a log before it exists.
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& sPath, const std::string& sText) {
  std::ofstream file(sPath, std::ios::binary);
  file << sText;
  if (!file) throw std::runtime_error("cannot write " + sPath);
}

std::string Join(const std::vector<std::string>& aArgs) {
  std::string sLine = "vexhost";
  for (const std::string& s : aArgs) sLine += " " + s;
  return sLine;
}

std::vector<std::string> NonEmptyLines(const std::string& sText) {
  std::vector<std::string> aLines;
  std::size_t nStart = 0;
  // For "a\n\nb" nEnd is 1, 2 and 4: the middle piece has no length and is skipped, giving "a" and
  // "b". A last line without a newline counts too, so a log still being written may yield a
  // partial line.
  while (nStart < sText.size()) {
    std::size_t nEnd = sText.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = sText.size();
    if (nEnd > nStart) aLines.push_back(sText.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return aLines;
}

}  // namespace vexhosttest
