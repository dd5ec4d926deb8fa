// The file layer as modules and hosts use it: Win32-style reads over POSIX, Windows-style
// names (separators, letter case, base folder) and the handle table. Every file lives in a
// temporary folder made by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hxFault.h"
#include "hxFileIO.h"
#include "hxFileIOControl.h"
#include "vexTraceCapture.h"

namespace {

namespace fs = std::filesystem;

// Drives the Win32-style file calls against real files in a temporary folder that is also the
// layer's base folder, so tests can pass short relative names. Put writes through the standard
// library, while OpenRead, OpenWrite and Slurp go through the layer itself, so set-up does not
// depend on what is being checked. Two derived fixtures add streams, links and folders that must
// not open, and injected faults. The base folder, open handles, failure record and armed faults
// outlive a single call, so derived fixtures run the base SetUp first and the base TearDown last.
class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sTemplate = (fs::temp_directory_path() / "hxFileIOTest.XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so m_sDir can only be taken afterwards.
    ASSERT_NE(mkdtemp(sTemplate.data()), nullptr);
    m_sDir = sTemplate;
    hxFileIO_SetBaseFolder(m_sDir);
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT can leave handles open. They are closed here so that
    // the next test, which may compare the open count with 0, starts from none.
    hxFileIO_CloseAll();
    hxFileIO_SetBaseFolder("");
    // With an error_code, remove_all reports a failure instead of throwing, so a folder that
    // cannot be deleted does not fail the test.
    std::error_code error;
    fs::remove_all(m_sDir, error);
  }

  // Writes a file under the temporary folder; sRelative uses '/'.
  void Put(const std::string& sRelative, const std::string& sContent) {
    // The name must stay relative: joining an absolute path with this operator would drop m_sDir
    // and write outside the temporary folder.
    const fs::path path = fs::path(m_sDir) / sRelative;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << sContent;
    // ASSERT in a helper returns only from the helper. The calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(file.good()) << path;
  }
  // Joins text only and does not look at the disk, so it also builds the paths expected for files
  // that do not exist.
  std::string Path(const std::string& sRelative) const { return m_sDir + "/" + sRelative; }

  // The trace test spells out these arguments word for word, so a different share flag or creation
  // mode here changes its expected lines.
  static HANDLE OpenRead(const std::string& sName) {
    return vexCreateFile(sName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  }
  static HANDLE OpenWrite(const std::string& sName) {
    return vexCreateFile(sName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  }
  // The whole content behind a Windows name, read in one call; "<failed>" when it cannot be.
  static std::string Slurp(const std::string& sName) {
    // Goes through the layer's own open, read and close, so the name is resolved just as a
    // module's would be. Content beyond 4096 bytes would be cut off without a sign, so files
    // checked with this must be shorter.
    HANDLE hFile = OpenRead(sName);
    if (hFile == INVALID_HANDLE_VALUE) return "<failed>";
    std::string sContent(4096, '\0');
    DWORD nRead = 0;
    const int bOk = vexReadFile(hFile, sContent.data(), 4096, &nRead, nullptr);
    // Closed before the result is looked at, so a failed read leaves no handle behind to upset the
    // open count.
    vexCloseHandle(hFile);
    if (!bOk) return "<failed>";
    // Cut to the count reported, not at the first zero byte, so binary content such as 0, 1, 2
    // comes back with all three bytes.
    sContent.resize(nRead);
    return sContent;
  }

  std::string m_sDir;
};

TEST_F(FileIOTest, ReadsAWholeFileInPiecesThenShortReadThenZero) {
  std::string sContent;
  // 7 is odd, so the bytes run through all 256 values before repeating. Pieces of 300 do not line
  // up with that cycle: the second starts with 300 * 7 = 2100, which is 52 modulo 256, where the
  // first starts with 0. A repeated or swapped piece therefore shows.
  for (int i = 0; i < 1000; ++i) sContent += static_cast<char>(i * 7);
  Put("data.bin", sContent);

  HANDLE hFile = OpenRead("data.bin");
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  ASSERT_NE(hFile, nullptr);
  EXPECT_EQ(vexGetFileSize(hFile, nullptr), 1000u);

  std::string sGot;
  char aPiece[300];
  std::vector<DWORD> aCounts;
  for (int i = 0; i < 5; ++i) {
    // Preset to a value no read can give, so a call that leaves the count unwritten is noticed,
    // above all at the end of the file, where 0 must be stored.
    DWORD nRead = 12345;
    // The fifth read finds nothing left and must still succeed: the end of the file is told by a
    // count of 0, not by a failure.
    ASSERT_NE(vexReadFile(hFile, aPiece, sizeof aPiece, &nRead, nullptr), 0) << "read " << i;
    aCounts.push_back(nRead);
    sGot.append(aPiece, nRead);
  }
  // Three full pieces, the 100 bytes left, then 0 at the end of the file.
  EXPECT_EQ(aCounts, (std::vector<DWORD>{300, 300, 300, 100, 0}));
  EXPECT_EQ(sGot, sContent);
  EXPECT_NE(vexCloseHandle(hFile), 0);
}

TEST_F(FileIOTest, ReadLoopsOverShortPosixReads) {
  // Files are all the layer opens, and a file of the disk is read whole by one POSIX read. The
  // kernel's symbol list is a file too, but handed out about a page per read.
  const char* pSymbols = "/proc/kallsyms";
  const int nFd = open(pSymbols, O_RDONLY);
  if (nFd < 0) GTEST_SKIP() << pSymbols << " cannot be read here";
  std::string sExpected(65536, '\0');
  // The first read is kept apart from the loop because its size decides whether this machine shows
  // the behaviour at all; the loop then collects the bytes the layer is expected to deliver.
  const ssize_t nFirst = read(nFd, sExpected.data(), sExpected.size());
  std::size_t nDone = nFirst > 0 ? static_cast<std::size_t>(nFirst) : 0;
  while (nFirst > 0 && nDone < sExpected.size()) {
    const ssize_t nGot = read(nFd, &sExpected[nDone], sExpected.size() - nDone);
    if (nGot <= 0) break;
    nDone += static_cast<std::size_t>(nGot);
  }
  close(nFd);
  // The comparison means something only if the first read was short and later reads still filled
  // all 65536 bytes. An empty result, a full first read or a file that ends early proves nothing
  // about looping, so the test is skipped.
  if (nFirst <= 0 || static_cast<std::size_t>(nFirst) == sExpected.size() ||
      nDone < sExpected.size()) {
    GTEST_SKIP() << pSymbols << " gives no short read of a full buffer here";
  }

  HANDLE hFile = OpenRead(pSymbols);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  std::string sGot(sExpected.size(), '\0');
  DWORD nRead = 0;
  EXPECT_NE(vexReadFile(hFile, sGot.data(), static_cast<DWORD>(sGot.size()), &nRead, nullptr), 0);
  // A layer that issued a single POSIX read would report about nFirst bytes here instead of the
  // full buffer.
  EXPECT_EQ(nRead, sGot.size()) << "one POSIX read gave " << nFirst;
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two strings of 64
  // KiB.
  EXPECT_TRUE(sGot == sExpected) << "the pieces are not the file's first bytes in order";
  vexCloseHandle(hFile);
}

// What is not a file of the disk: a stream that would block the caller or never end, a
// folder, a name that goes nowhere. A FIFO is always held open at both ends by the test, so
// that a layer which does open it gets a handle (a wrong result) rather than blocking.
class FileIOStreamTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    ASSERT_EQ(mkfifo(Path("fifo.bmp").c_str(), 0600), 0);
    // O_NONBLOCK also matters for the test's own read further on: if the waiting bytes had been
    // lost, that read would return at once with an error instead of hanging.
    m_nFifo = open(Path("fifo.bmp").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(m_nFifo, 0);
    // A relative link target is looked up from the folder holding the link, so the bare name is
    // enough.
    ASSERT_EQ(symlink("fifo.bmp", Path("tofifo.bmp").c_str()), 0);
    // Each of these two links names the other, so following either never reaches a file and the
    // system gives up with an error.
    ASSERT_EQ(symlink("loop2.bmp", Path("loop1.bmp").c_str()), 0);
    ASSERT_EQ(symlink("loop1.bmp", Path("loop2.bmp").c_str()), 0);
    fs::create_directories(Path("folder.bmp"));
    m_nSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(m_nSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sSocket = Path("socket.bmp");
    // sun_path is a short fixed array. A long temporary folder name would be cut by snprintf and
    // the socket bound under another name, so that is ruled out first.
    ASSERT_LT(sSocket.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sSocket.c_str());
    // bind alone creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at an ASSERT, so either descriptor may still be -1.
    if (m_nFifo >= 0) close(m_nFifo);
    if (m_nSocket >= 0) close(m_nSocket);
    FileIOTest::TearDown();
  }

  struct Case {
    std::string sName;
    std::string sPath;  // what hxFileIO_LastFailedPath names
  };
  // Built on each call because the paths depend on the folder made in SetUp. FIFO.BMP expects the
  // spelling found on disk, so the letter-case fallback must not become a way round the check.
  // tofifo.bmp expects the link's own path, not that of its target.
  std::vector<Case> Cases() const {
    return {
        {"fifo.bmp", Path("fifo.bmp")},     {"FIFO.BMP", Path("fifo.bmp")},
        {"tofifo.bmp", Path("tofifo.bmp")}, {"/dev/zero", "/dev/zero"},
        {"socket.bmp", Path("socket.bmp")}, {"folder.bmp", Path("folder.bmp")},
        {"loop1.bmp", Path("loop1.bmp")},
    };
  }

  int m_nFifo = -1;
  int m_nSocket = -1;
};

TEST_F(FileIOStreamTest, OnlyFilesOpenForReading) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(OpenRead(c.sName), INVALID_HANDLE_VALUE) << c.sName;
    // The name is recorded exactly as the caller gave it, while the path below is the resolved
    // one.
    EXPECT_EQ(hxFileIO_LastFailedName(), c.sName);
    EXPECT_EQ(hxFileIO_LastFailedPath(), c.sPath) << c.sName;
  }
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
  // A link to a file is still that file.
  Put("real.bmp", "pixels");
  ASSERT_EQ(symlink("real.bmp", Path("link.bmp").c_str()), 0);
  EXPECT_EQ(Slurp("link.bmp"), "pixels");
}

TEST_F(FileIOStreamTest, OnlyFilesOpenForWritingAndNothingElseIsTouched) {
  std::vector<Case> aCases = Cases();
  aCases.push_back({"/dev/null", "/dev/null"});
  for (const Case& c : aCases) {
    EXPECT_EQ(OpenWrite(c.sName), INVALID_HANDLE_VALUE) << c.sName;
    EXPECT_EQ(hxFileIO_LastFailedName(), c.sName);
    EXPECT_EQ(hxFileIO_LastFailedPath(), c.sPath) << c.sName;
  }
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
  // Creating a file for writing could have put an ordinary file in place of the FIFO or the link.
  // is_symlink looks at the link itself and does not follow it.
  EXPECT_TRUE(fs::is_fifo(Path("fifo.bmp")));
  EXPECT_TRUE(fs::is_symlink(Path("tofifo.bmp")));

  // A FIFO with data waiting still has it: nothing was truncated or written.
  ASSERT_EQ(write(m_nFifo, "kept", 4), 4);
  EXPECT_EQ(OpenWrite("fifo.bmp"), INVALID_HANDLE_VALUE);
  // Zero-filled, so the four bytes read back are followed by a terminator and can be compared as a
  // string.
  char aBuffer[8] = {};
  EXPECT_EQ(read(m_nFifo, aBuffer, sizeof aBuffer), 4);
  EXPECT_EQ(std::string(aBuffer), "kept");

  // Through a link to a file, the file itself is replaced.
  Put("old.bin", "longer old content");
  ASSERT_EQ(symlink("old.bin", Path("toold.bin").c_str()), 0);
  HANDLE hOut = OpenWrite("toold.bin");
  ASSERT_NE(hOut, INVALID_HANDLE_VALUE);
  DWORD nWritten = 0;
  EXPECT_NE(hxFileIO_WriteFile(hOut, "new", 3, &nWritten), 0);
  vexCloseHandle(hOut);
  // Read under the file's own name, so the write must have gone through the link. Getting just
  // "new" also shows that the longer old content was truncated.
  EXPECT_EQ(Slurp("old.bin"), "new");
}

TEST_F(FileIOTest, SizeOfEmptyAndLargeFiles) {
  Put("empty.txt", "");
  HANDLE hEmpty = OpenRead("empty.txt");
  ASSERT_NE(hEmpty, INVALID_HANDLE_VALUE);
  EXPECT_EQ(vexGetFileSize(hEmpty, nullptr), 0u);
  DWORD nHigh = 7;
  EXPECT_EQ(vexGetFileSize(hEmpty, &nHigh), INVALID_FILE_SIZE);  // pSizeHigh must be null
  vexCloseHandle(hEmpty);

  // Sparse files, so no disk space is used.
  struct Case {
    const char* pName;
    off_t nSize;
    DWORD nExpected;
  };
  // 0xFFFFFFFF is itself the failure value, so 0xFFFFFFFE is the largest size that can be
  // reported. The low 32 bits of the other two sizes are 0 and 5, so a layer that simply dropped
  // the high half would return those instead of INVALID_FILE_SIZE.
  const Case aCases[] = {
      {"just_under.bin", off_t{0xFFFFFFFE}, 0xFFFFFFFEu},
      {"four_gib.bin", off_t{1} << 32, INVALID_FILE_SIZE},
      {"more.bin", (off_t{1} << 32) + 5, INVALID_FILE_SIZE},
  };
  for (const Case& c : aCases) {
    const int nFd = open(Path(c.pName).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(nFd, 0);
    const int nTruncate = ftruncate(nFd, c.nSize);
    // Closed before the result is checked, because the skip below leaves the test at once.
    close(nFd);
    if (nTruncate != 0) GTEST_SKIP() << "file system refuses a sparse file of " << c.nSize;
    HANDLE hFile = OpenRead(c.pName);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << c.pName;
    EXPECT_EQ(vexGetFileSize(hFile, nullptr), c.nExpected) << c.pName;
    vexCloseHandle(hFile);
  }
}

TEST_F(FileIOTest, FailedOpensReturnMinusOneAndRecordTheName) {
  Put("sub/real.txt", "x");
  struct Case {
    const char* pName;
    std::string sExpectedPath;  // what hxFileIO_LastFailedPath names
  };
  // The expected path is what the name would have meant on disk, with existing folders in their
  // real spelling and the rest as given. It is empty where no path can be formed, as for a drive
  // letter or an empty name.
  const Case aCases[] = {
      {"missing.bmp", Path("missing.bmp")},
      {"sub\\missing.bmp", Path("sub/missing.bmp")},
      {"SUB\\Missing.bmp", Path("sub/Missing.bmp")},  // resolved as far as it exists
      {"nofolder\\real.txt", Path("nofolder/real.txt")},
      {"sub", Path("sub")},       // a folder is not a file
      {"C:\\sub\\real.txt", ""},  // drive letters are not supported
      {"", ""},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(OpenRead(c.pName), INVALID_HANDLE_VALUE) << c.pName;
    EXPECT_EQ(hxFileIO_LastFailedName(), c.pName);
    EXPECT_EQ(hxFileIO_LastFailedPath(), c.sExpectedPath) << c.pName;
  }
  EXPECT_EQ(vexCreateFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);

  // A success does not clear the record of the last failure.
  ASSERT_EQ(OpenRead("sub\\gone.txt"), INVALID_HANDLE_VALUE);
  HANDLE hFile = OpenRead("sub\\real.txt");
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hxFileIO_LastFailedName(), "sub\\gone.txt");
  EXPECT_EQ(hxFileIO_LastFailedPath(), Path("sub/gone.txt"));
  vexCloseHandle(hFile);
}

TEST_F(FileIOTest, OnlyReadExistingAndWriteAlwaysAreSupported) {
  // The file exists, so reading it with OPEN_EXISTING would work; what is refused below is the
  // combination of access and creation mode.
  Put("f.txt", "x");
  struct Case {
    DWORD nAccess;
    DWORD nCreation;
  };
  const Case aCases[] = {
      {GENERIC_READ, CREATE_ALWAYS},
      {GENERIC_READ, OPEN_ALWAYS},
      {GENERIC_WRITE, OPEN_EXISTING},
      {GENERIC_WRITE, CREATE_NEW},
      {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {0, OPEN_EXISTING},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(vexCreateFile("f.txt", c.nAccess, 0, nullptr, c.nCreation, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "access " << c.nAccess << " creation " << c.nCreation;
  }
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
  EXPECT_EQ(Slurp("f.txt"), "x");  // none of them touched the file
}

TEST_F(FileIOTest, BackslashesSeparateFolders) {
  Put("a/b/c.txt", "deep");
  EXPECT_EQ(Slurp("a\\b\\c.txt"), "deep");
  EXPECT_EQ(Slurp("a/b\\c.txt"), "deep");
  // In the literal each pair of backslashes is one character, so this name is .\a\\b\c.txt: a
  // leading dot and an empty component, both of which must be skipped.
  EXPECT_EQ(Slurp(".\\a\\\\b\\c.txt"), "deep");
  EXPECT_EQ(Slurp("a\\b\\..\\b\\c.txt"), "deep");
  EXPECT_EQ(Slurp(Path("a") + "\\b\\c.txt"), "deep");  // absolute
}

TEST_F(FileIOTest, LetterCaseFallsBackComponentByComponent) {
  Put("Pal.BMP", "palette");
  Put("Examples/Palettes/Fire.TGA", "fire");
  struct Case {
    const char* pName;
    const char* pExpected;
  };
  // The last two names are one letter too long and one too short. Only whole components may match,
  // whatever their case.
  const Case aCases[] = {
      {"Pal.BMP", "palette"},
      {"pal.bmp", "palette"},
      {"PAL.bmp", "palette"},
      {"examples\\palettes\\fire.tga", "fire"},
      {"EXAMPLES/Palettes/FIRE.tga", "fire"},
      {"examples\\palettes\\fire.tgax", "<failed>"},
      {"examples\\palette\\fire.tga", "<failed>"},
  };
  for (const Case& c : aCases) EXPECT_EQ(Slurp(c.pName), c.pExpected) << c.pName;
  EXPECT_EQ(hxFileIO_ResolvePath("examples\\PALETTES\\fire.tga"),
            Path("Examples/Palettes/Fire.TGA"));
  // Resolving works for absolute names and for folders too, although a folder cannot be opened.
  EXPECT_EQ(hxFileIO_ResolvePath((Path("examples") + "\\palettes").c_str()),
            Path("Examples/Palettes"));
  // Nothing found gives an empty string here, unlike hxFileIO_LastFailedPath, which still names
  // the place that was tried.
  EXPECT_EQ(hxFileIO_ResolvePath("nothing.bmp"), "");
}

TEST_F(FileIOTest, ExactCaseIsPreferredThenTheFirstInSortedOrder) {
  // The three spellings are three separate files only on a file system that tells letter case
  // apart, which this test needs.
  Put("pal.bmp", "lower");
  Put("PAL.BMP", "upper");
  Put("Pal.bmp", "mixed");
  EXPECT_EQ(Slurp("pal.bmp"), "lower");
  EXPECT_EQ(Slurp("PAL.BMP"), "upper");
  EXPECT_EQ(Slurp("Pal.bmp"), "mixed");
  // "PAL.BMP" < "Pal.bmp" < "pal.bmp" in byte order.
  EXPECT_EQ(Slurp("pAl.BmP"), "upper");
  EXPECT_EQ(hxFileIO_ResolvePath("pal.BMP"), Path("PAL.BMP"));
}

TEST_F(FileIOTest, FolderComponentsMatchOnlyFolders) {
  Put("DATA", "a file in the way");
  Put("data/x.txt", "inside");
  // "Data" has no exact match, and DATA sorts before data. DATA is a file, though, and more
  // components follow, so the folder has to be chosen.
  EXPECT_EQ(Slurp("Data\\x.txt"), "inside");
  // Even an exact match is passed over when it is a file where a folder is needed.
  EXPECT_EQ(Slurp("DATA\\x.txt"), "inside");
  // In last place the exact match wins although it is a folder, so the open fails and does not
  // fall back to the file DATA.
  EXPECT_EQ(Slurp("data"), "<failed>");  // exact match is the folder
  // With no exact match, the first in byte order is taken, which is the file DATA.
  EXPECT_EQ(Slurp("Data"), "a file in the way");
}

TEST_F(FileIOTest, RelativeNamesFollowTheBaseFolder) {
  Put("one/name.txt", "first");
  Put("two/name.txt", "second");
  hxFileIO_SetBaseFolder(Path("one"));
  EXPECT_EQ(hxFileIO_GetBaseFolder(), Path("one"));
  EXPECT_EQ(Slurp("name.txt"), "first");
  // The base folder is a starting point and not a limit: ".." may climb out of it.
  EXPECT_EQ(Slurp("..\\two\\name.txt"), "second");
  // A trailing slash must not turn into a double one in the resolved path checked below.
  hxFileIO_SetBaseFolder(Path("two") + "/");
  EXPECT_EQ(Slurp("NAME.TXT"), "second");
  EXPECT_EQ(hxFileIO_ResolvePath("name.txt"), Path("two/name.txt"));
  EXPECT_EQ(Slurp(Path("one/name.txt")), "first");  // absolute names ignore it

  // The default is the current directory.
  hxFileIO_SetBaseFolder("");
  // The current directory belongs to the whole process, so it is saved here and put back before
  // TearDown deletes the folder it points into.
  const fs::path oldCwd = fs::current_path();
  fs::current_path(Path("one"));
  // Compared with what the system reports and not with Path("one"), since the temporary folder may
  // be reached through a link. The base was cleared before the directory changed, so the default
  // must be looked up when asked for.
  EXPECT_EQ(fs::path(hxFileIO_GetBaseFolder()), fs::current_path());
  EXPECT_EQ(Slurp("Name.txt"), "first");
  fs::current_path(oldCwd);
}

TEST_F(FileIOTest, HandlesAreDistinctAndTheCountReturnsToZero) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  HANDLE h1 = OpenRead("a.txt");
  HANDLE h2 = OpenRead("b.txt");
  // Opens a.txt a second time: a handle stands for one opening, not for one file.
  HANDLE h3 = OpenRead("a.txt");
  for (HANDLE h : {h1, h2, h3}) {
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(h, nullptr);
  }
  EXPECT_NE(h1, h2);
  EXPECT_NE(h1, h3);
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 3);
  EXPECT_NE(vexCloseHandle(h2), 0);
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 2);
  EXPECT_NE(vexCloseHandle(h1), 0);
  EXPECT_NE(vexCloseHandle(h3), 0);
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);

  HANDLE h4 = OpenRead("a.txt");
  HANDLE h5 = OpenRead("b.txt");
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 2);
  hxFileIO_CloseAll();
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
  // CloseAll makes the handles themselves invalid, so closing them again must report failure.
  EXPECT_EQ(vexCloseHandle(h4), 0);
  EXPECT_EQ(vexCloseHandle(h5), 0);
}

TEST_F(FileIOTest, BadHandlesAndArgumentsFailWithoutHarm) {
  Put("a.txt", "abc");
  HANDLE hClosed = OpenRead("a.txt");
  ASSERT_NE(hClosed, INVALID_HANDLE_VALUE);
  ASSERT_NE(vexCloseHandle(hClosed), 0);
  // A new file must not be reachable through the old handle.
  HANDLE hOpen = OpenRead("a.txt");
  ASSERT_NE(hOpen, INVALID_HANDLE_VALUE);

  char aBuffer[8];
  // The four kinds are a handle already closed, null, the failure value of an open, and a number
  // that was not handed out. The cast gives null the same type as the others, which the list in a
  // range-for needs.
  for (HANDLE hBad : {hClosed, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                      reinterpret_cast<HANDLE>(std::intptr_t{0x12345})}) {
    // Starts at 99 so that the check below proves a refused read stores 0.
    DWORD nRead = 99;
    EXPECT_EQ(vexReadFile(hBad, aBuffer, sizeof aBuffer, &nRead, nullptr), 0) << hBad;
    EXPECT_EQ(nRead, 0u) << hBad;
    EXPECT_EQ(vexGetFileSize(hBad, nullptr), INVALID_FILE_SIZE) << hBad;
    EXPECT_EQ(vexCloseHandle(hBad), 0) << hBad;
  }

  DWORD nRead = 99;
  int nOverlapped = 0;
  // Three refusals on a good handle: no place for the count, an overlapped argument, and no buffer
  // for a non-zero size.
  EXPECT_EQ(vexReadFile(hOpen, aBuffer, sizeof aBuffer, nullptr, nullptr), 0);
  EXPECT_EQ(vexReadFile(hOpen, aBuffer, sizeof aBuffer, &nRead, &nOverlapped), 0);
  EXPECT_EQ(vexReadFile(hOpen, nullptr, sizeof aBuffer, &nRead, nullptr), 0);
  // None of the refused calls moved the file position.
  EXPECT_NE(vexReadFile(hOpen, aBuffer, sizeof aBuffer, &nRead, nullptr), 0);
  EXPECT_EQ(std::string(aBuffer, nRead), "abc");
  // Still one: none of the closes on bad handles took the open file with it.
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 1);
  EXPECT_NE(vexCloseHandle(hOpen), 0);
}

TEST_F(FileIOTest, WriteThenReadBack) {
  Put("Out.Txt", "old content that is longer");
  // CREATE_ALWAYS on an existing name of other case replaces that file, as Windows does.
  HANDLE hOut = OpenWrite("out.txt");
  ASSERT_NE(hOut, INVALID_HANDLE_VALUE);
  DWORD nRead = 99;
  char aBuffer[4];
  EXPECT_EQ(vexReadFile(hOut, aBuffer, sizeof aBuffer, &nRead, nullptr), 0);  // write-only
  DWORD nWritten = 0;
  EXPECT_NE(hxFileIO_WriteFile(hOut, "new", 3, &nWritten), 0);
  EXPECT_EQ(nWritten, 3u);
  EXPECT_NE(vexCloseHandle(hOut), 0);
  // The new spelling must not appear as a second file next to Out.Txt.
  EXPECT_FALSE(fs::exists(Path("out.txt")));
  EXPECT_EQ(Slurp("OUT.TXT"), "new");

  // A new file in a folder reached case-insensitively keeps the name as given.
  Put("Sub/keep.txt", "");
  HANDLE hNew = OpenWrite("sub\\Fresh.bin");
  ASSERT_NE(hNew, INVALID_HANDLE_VALUE);
  // The length is passed apart from the data, so the leading zero byte must be written and not
  // taken for the end of a string.
  EXPECT_NE(hxFileIO_WriteFile(hNew, "\0\1\2", 3, &nWritten), 0);
  vexCloseHandle(hNew);
  EXPECT_TRUE(fs::exists(Path("Sub/Fresh.bin")));
  EXPECT_EQ(Slurp("sub/fresh.bin"), std::string("\0\1\2", 3));

  // Writing needs the folder to exist, and a read handle takes no writes.
  EXPECT_EQ(OpenWrite("nowhere\\x.txt"), INVALID_HANDLE_VALUE);
  // The missing folder is not created, and the failure record covers opens for writing as well.
  EXPECT_EQ(hxFileIO_LastFailedPath(), Path("nowhere/x.txt"));
  HANDLE hIn = OpenRead("out.txt");
  ASSERT_NE(hIn, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hxFileIO_WriteFile(hIn, "x", 1, &nWritten), 0);
  vexCloseHandle(hIn);
  EXPECT_EQ(Slurp("out.txt"), "new");
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
}

TEST_F(FileIOTest, EveryModuleCallWritesOneTraceLine) {
  Put("t.txt", "12345");
  vextest::TraceCapture trace;
  // Handles and buffer addresses differ from run to run, so the expected lines are put together
  // from the values actually seen.
  auto Hex = [](const void* p) {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "%p", p);
    return std::string(aHex);
  };

  HANDLE hMissing = vexCreateFile("nope\\x.bmp", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  HANDLE hFile = OpenRead("t.txt");
  char aBuffer[8];
  DWORD nRead = 0;
  vexReadFile(hFile, aBuffer, 8, &nRead, nullptr);
  vexGetFileSize(hFile, nullptr);
  vexCloseHandle(hFile);
  // The second close is deliberate: a call that fails is traced too, with the 0 it returned.
  vexCloseHandle(hFile);
  hxFileIO_OpenHandleCount();  // host-side: not traced

  // The trace escapes backslashes, so the one in the name appears as two in the line. The read
  // line shows the 8 bytes asked for and the result 1, not the 5 bytes delivered.
  const std::vector<std::string> aExpected = {
      "vexCreateFile(\"nope\\\\x.bmp\", GENERIC_READ, FILE_SHARE_READ, null, OPEN_EXISTING, 0, "
      "null) = " +
          Hex(hMissing),
      "vexCreateFile(\"t.txt\", GENERIC_READ, FILE_SHARE_READ, null, OPEN_EXISTING, 0, null) = " +
          Hex(hFile),
      "vexReadFile(" + Hex(hFile) + ", " + Hex(aBuffer) + ", 8, " + Hex(&nRead) + ", null) = 1",
      "vexGetFileSize(" + Hex(hFile) + ", null) = 5",
      "vexCloseHandle(" + Hex(hFile) + ") = 1",
      "vexCloseHandle(" + Hex(hFile) + ") = 0",
  };
  EXPECT_EQ(trace.Lines(), aExpected);
}

// Injected faults: each fires at the call it was armed for, once or from there on, counts
// every call whatever its arguments, and shows in the trace as what the call returned.
class FileIOFaultTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    // Clears faults and call counts that an earlier test may have left, since they are not held in
    // the fixture.
    hxFault_Reset();
    Put("f.bin", "abcdefgh");
  }
  void TearDown() override {
    hxFault_Reset();
    FileIOTest::TearDown();
  }
};

TEST_F(FileIOFaultTest, EachFaultFiresAtTheArmedCall) {
  // One step is a read of two bytes ("ab", or "fail" with what the call left in nRead) or a
  // size query ("8", or "invalid").
  struct Case {
    hxFaultKind kind;
    // Counted from 1, so 1 means the very next call.
    int nCount;
    bool bFromThere;
    bool bSize;
    // Expected results in order; their number also sets how many calls are made.
    std::vector<std::string> aSteps;
  };
  // A failed read leaves the position alone, so "ab" still follows "fail 0". A short read of two
  // bytes delivers one and moves on by one, so after "a" comes "bc". Armed at 3 from there on, two
  // full reads give "ab" and "cd", then "e" and "f" come singly.
  const Case aCases[] = {
      {hxFaultKind::kFileRead, 1, false, false, {"fail 0", "ab", "cd", "ef"}},
      {hxFaultKind::kFileRead, 2, false, false, {"ab", "fail 0", "cd", "ef"}},
      {hxFaultKind::kFileRead, 2, true, false, {"ab", "fail 0", "fail 0", "fail 0"}},
      {hxFaultKind::kFileShortRead, 1, false, false, {"a", "bc", "de", "fg"}},
      {hxFaultKind::kFileShortRead, 3, true, false, {"ab", "cd", "e", "f"}},
      {hxFaultKind::kFileSize, 2, false, true, {"8", "invalid", "8", "8"}},
      {hxFaultKind::kFileSize, 1, true, true, {"invalid", "invalid", "invalid", "invalid"}},
  };
  for (const Case& c : aCases) {
    // Each case needs counts starting at 0, because the last check compares them with the number
    // of steps.
    hxFault_Reset();
    HANDLE hFile = OpenRead("f.bin");
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    hxFault_Arm(c.kind, c.nCount, c.bFromThere);
    std::vector<std::string> aGot;
    for (std::size_t i = 0; i < c.aSteps.size(); ++i) {
      if (c.bSize) {
        const DWORD nSize = vexGetFileSize(hFile, nullptr);
        aGot.push_back(nSize == INVALID_FILE_SIZE ? "invalid" : std::to_string(nSize));
      } else {
        char aBuffer[2] = {'?', '?'};
        DWORD nRead = 99;
        const int bOk = vexReadFile(hFile, aBuffer, 2, &nRead, nullptr);
        aGot.push_back(bOk ? std::string(aBuffer, nRead) : "fail " + std::to_string(nRead));
      }
    }
    vexCloseHandle(hFile);
    EXPECT_EQ(aGot, c.aSteps) << "kind " << static_cast<int>(c.kind) << " armed at " << c.nCount
                              << (c.bFromThere ? " from there on" : " once");
    // Every call is counted, including those after a one-time fault has fired.
    EXPECT_EQ(hxFault_Calls(c.kind), static_cast<long>(c.aSteps.size()));
  }
}

TEST_F(FileIOFaultTest, EveryReadCountsForBothReadFaultsAndResetClearsThem) {
  HANDLE hFile = OpenRead("f.bin");
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  char aBuffer[8];
  DWORD nRead = 0;
  // Takes "a" and moves the position to 1; the final read of this test relies on that.
  vexReadFile(hFile, aBuffer, 1, &nRead, nullptr);
  vexReadFile(nullptr, aBuffer, 1, &nRead, nullptr);  // refused, and still counted
  // Refused for lack of a count pointer, yet counted as the third read.
  vexReadFile(hFile, aBuffer, 1, nullptr, nullptr);
  vexGetFileSize(nullptr, nullptr);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kFileRead), 3);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kFileShortRead), 3);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kFileSize), 1);

  // A short read of nothing is still nothing, and succeeds.
  hxFault_Arm(hxFaultKind::kFileShortRead, 1, false);
  nRead = 99;
  EXPECT_NE(vexReadFile(hFile, aBuffer, 0, &nRead, nullptr), 0);
  EXPECT_EQ(nRead, 0u);

  // All three are armed to fire on every call from the next one, so a reset that missed any of
  // them would show below.
  hxFault_Arm(hxFaultKind::kFileRead, 1, true);
  hxFault_Arm(hxFaultKind::kFileShortRead, 1, true);
  hxFault_Arm(hxFaultKind::kFileSize, 1, true);
  hxFault_Reset();
  for (hxFaultKind kind :
       {hxFaultKind::kFileRead, hxFaultKind::kFileShortRead, hxFaultKind::kFileSize}) {
    EXPECT_EQ(hxFault_Calls(kind), 0) << static_cast<int>(kind);
  }
  // Of the 8 bytes only "a" has been consumed, so 7 remain. The refused and the empty reads must
  // not have moved the position.
  EXPECT_NE(vexReadFile(hFile, aBuffer, 7, &nRead, nullptr), 0);
  EXPECT_EQ(std::string(aBuffer, nRead), "bcdefgh");
  EXPECT_EQ(vexGetFileSize(hFile, nullptr), 8u);
  vexCloseHandle(hFile);
}

TEST_F(FileIOFaultTest, TheTraceShowsWhatAFaultedCallReturned) {
  HANDLE hFile = OpenRead("f.bin");
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  // Started after the open, so that the open is not among the lines.
  vextest::TraceCapture trace;
  hxFault_Arm(hxFaultKind::kFileRead, 1, false);
  hxFault_Arm(hxFaultKind::kFileSize, 1, false);
  char aBuffer[4];
  DWORD nRead = 0;
  vexReadFile(hFile, aBuffer, 4, &nRead, nullptr);
  vexGetFileSize(hFile, nullptr);
  // Stopped before the close for the same reason, leaving exactly the read and the size query.
  trace.Stop();
  vexCloseHandle(hFile);
  const std::vector<std::string>& aLines = trace.Lines();
  ASSERT_EQ(aLines.size(), 2u);
  // Only the text from the last " = " is compared, because the arguments before it contain
  // addresses that vary. 4294967295 is INVALID_FILE_SIZE, 0xFFFFFFFF, written as an unsigned
  // decimal.
  EXPECT_EQ(aLines[0].substr(aLines[0].rfind(" = ")), " = 0") << aLines[0];
  EXPECT_EQ(aLines[1].substr(aLines[1].rfind(" = ")), " = 4294967295") << aLines[1];
}

}  // namespace
