// CAtomicFile on its own: what Open refuses and why, the permission bits of a new and of a
// replaced file, and that no temporary file is left behind.
#include "platform/framework/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  // Names in the folder other than `except`: temporary files left over.
  std::vector<std::string> Others(const std::vector<std::string>& except) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(except.begin(), except.end(), name) == except.end()) names.push_back(name);
    }
    return names;
  }
  static std::string Read(const std::string& path) {
    std::string text(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
  }
  fs::path m_dir;
};

// Each thing Open refuses, with the cause and the system's error CFile would give.
TEST_F(AtomicFileTest, OpenRefusesWhatCannotBeReplacedAndSaysWhy) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Path("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  struct Case {
    std::string path;
    int cause;
    int osError;
  };
  const std::vector<Case> cases = {
      {"", CFileException::fileNotFound, ENOENT},
      {Path("folder"), CFileException::accessDenied, EISDIR},
      {Path("fifo"), CFileException::invalidFile, 0},
      {Path("socket"), CFileException::invalidFile, 0},
      {Path("loop-a"), CFileException::generic, ELOOP},
      {Path("no-such-folder/picture.bmp"), CFileException::fileNotFound, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CAtomicFile file;
    CFileException error(CFileException::none, -1);
    EXPECT_EQ(file.Open(c.path.c_str(), &error), FALSE);
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_lOsError, c.osError);
  }
  ::close(sock);
  EXPECT_EQ(Others({"folder", "fifo", "socket", "loop-a", "loop-b"}), std::vector<std::string>{})
      << "no temporary file is left";
}

// A new file gets 0666 less the umask; a replaced one keeps its own bits, whatever the umask.
TEST_F(AtomicFileTest, NewFilesGetTheUmasksBitsAndReplacedOnesKeepTheirs) {
  const mode_t before = ::umask(027);
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("new.bmp").c_str()), TRUE);
    EXPECT_FALSE(file.ReplacesExisting());
    file.Write("new", 3);
    ASSERT_EQ(file.Commit(), TRUE);
  }
  struct stat st {};
  ASSERT_EQ(::stat(Path("new.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(Path("new.bmp")), "new");

  ASSERT_EQ(::chmod(Path("new.bmp").c_str(), 0604), 0);
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("new.bmp").c_str()), TRUE);
    EXPECT_TRUE(file.ReplacesExisting());
    file.Write("replaced", 8);
    EXPECT_EQ(Read(Path("new.bmp")), "new") << "the old file stays until the commit";
    ASSERT_EQ(file.Commit(), TRUE);
  }
  ASSERT_EQ(::stat(Path("new.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Read(Path("new.bmp")), "replaced");
  ::umask(before);

  // Not committed: the target is as it was and the temporary file goes with the object.
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("new.bmp").c_str()), TRUE);
    file.Write("lost", 4);
    EXPECT_EQ(Others({"new.bmp"}).size(), 1u) << "the temporary file beside it";
  }
  EXPECT_EQ(Read(Path("new.bmp")), "replaced");
  EXPECT_EQ(Others({"new.bmp"}), std::vector<std::string>{});
}

// Every way a file ends gives its descriptor back: commit, abort, the destructor, a failed
// commit and a second Open on the same object.
TEST_F(AtomicFileTest, NoDescriptorIsLeftOpen) {
  const auto openFds = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}); };
  const auto before = openFds();
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("one").c_str()), TRUE);
    ASSERT_EQ(file.Commit(), TRUE);
  }
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("two").c_str()), TRUE);
    file.Abort();
    EXPECT_EQ(openFds(), before) << "after Abort";
  }
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("three").c_str()), TRUE);
    ASSERT_EQ(file.Open(Path("four").c_str()), TRUE);
  }
  {
    CAtomicFile file;
    ASSERT_EQ(file.Open(Path("five").c_str()), TRUE);
    fs::remove(m_dir / "five");
    fs::create_directory(m_dir / "five");  // the rename over it fails
    EXPECT_EQ(file.Commit(), FALSE);
  }
  EXPECT_EQ(openFds(), before);
}

// A device is written straight into: nothing is made beside it. The device is a node of the
// test's own (the null device's number, made in its folder), so that a fault that renames over
// the target replaces that node and never the machine's /dev/null.
TEST_F(AtomicFileTest, ADeviceIsWrittenDirectly) {
  if (::mknod(Path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  const int probe = ::open(Path("device").c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes do not open here: " << std::strerror(errno);
  ::close(probe);
  CAtomicFile file;
  ASSERT_EQ(file.Open(Path("device").c_str()), TRUE);
  EXPECT_TRUE(file.WritesDirectly());
  EXPECT_FALSE(file.ReplacesExisting());
  file.Write("x", 1);
  EXPECT_EQ(file.Commit(), TRUE);
  EXPECT_TRUE(fs::is_character_file(Path("device"))) << "the node was replaced";
  EXPECT_EQ(Others({"device"}), std::vector<std::string>{});
}

// Links are followed as the kernel follows them when it opens a path: a chain it opens (40 links
// at most) is followed to its file, which is replaced while every link stays; a longer chain is
// refused with the kernel's own error. Absolute and relative links alike, and a relative one
// from a link in another folder.
TEST_F(AtomicFileTest, LinksAreFollowedAsTheKernelFollowsThem) {
  fs::create_directory(Path("sub"));
  std::ofstream(Path("sub/picture.bmp")) << "old";
  fs::create_symlink("sub/picture.bmp", Path("relative"));  // relative to its own folder
  fs::create_symlink(Path("relative"), Path("absolute"));   // absolute, to the relative one
  fs::create_symlink("../absolute", Path("sub/up"));        // relative, from the subfolder
  std::string last = "up";
  for (int n = 1; n <= 41; ++n) {  // sub/chain-N: N links before sub/up's three
    const std::string name = "chain-" + std::to_string(n);
    fs::create_symlink(last, Path("sub/" + name));
    last = name;
  }
  for (const int links : {1, 2, 3, 30, 37, 38, 39}) {
    SCOPED_TRACE(links);
    const std::string path = links == 1   ? Path("relative")
                             : links == 2 ? Path("absolute")
                             : links == 3 ? Path("sub/up")
                                          : Path("sub/chain-" + std::to_string(links - 3));
    const int probe = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(probe, 0) << "the kernel opens it";
    if (probe >= 0) ::close(probe);
    CAtomicFile file;
    ASSERT_EQ(file.Open(path.c_str()), TRUE);
    EXPECT_TRUE(file.ReplacesExisting());
    const std::string text = "written through " + std::to_string(links);
    file.Write(text.data(), static_cast<UINT>(text.size()));
    ASSERT_EQ(file.Commit(), TRUE);
    EXPECT_EQ(Read(Path("sub/picture.bmp")), text);
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays";
  }
  // 40 links (37 in the chain and its three) the kernel follows; 41 it refuses.
  for (const auto& [chain, opens] : {std::pair{37, true}, std::pair{38, false}, std::pair{41, false}}) {
    SCOPED_TRACE(chain);
    const std::string path = Path("sub/chain-" + std::to_string(chain));
    const int probe = ::open(path.c_str(), O_RDONLY);
    const int kernelError = probe < 0 ? errno : 0;
    if (probe >= 0) ::close(probe);
    ASSERT_EQ(probe >= 0, opens) << "the kernel's own limit";
    CAtomicFile file;
    CFileException error(CFileException::none, -1);
    EXPECT_EQ(file.Open(path.c_str(), &error), opens ? TRUE : FALSE);
    if (!opens) {
      EXPECT_EQ(kernelError, ELOOP);
      EXPECT_EQ(error.m_lOsError, ELOOP);
    }
  }
  EXPECT_EQ(Others({"sub", "relative", "absolute"}), std::vector<std::string>{}) << "no temporary file is left";
}

// A path without a folder is a file in the working folder; the longest name the file system
// takes (255 bytes) still gets its temporary file beside it.
TEST_F(AtomicFileTest, AFileInTheWorkingFolderAndTheLongestName) {
  const fs::path before = fs::current_path();
  fs::current_path(m_dir);
  const std::string longest(255, 'n');
  for (const std::string& name : {std::string("plain.bmp"), longest}) {
    SCOPED_TRACE(name.size());
    CAtomicFile file;
    CFileException error(CFileException::none, -1);
    ASSERT_EQ(file.Open(name.c_str(), &error), TRUE) << error.m_lOsError;
    file.Write("kept", 4);
    EXPECT_EQ(Others({"plain.bmp"}).size(), 1u) << "the temporary file beside it";
    ASSERT_EQ(file.Commit(), TRUE);
    EXPECT_EQ(Read(Path(name)), "kept");
  }
  fs::current_path(before);
  EXPECT_EQ(Others({"plain.bmp", longest}), std::vector<std::string>{});
}

// The superuser replacing another user's file leaves it theirs: owner and group stay.
TEST_F(AtomicFileTest, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  std::ofstream(Path("theirs.bmp")) << "old";
  ASSERT_EQ(::chown(Path("theirs.bmp").c_str(), 4321, 4322), 0);
  CAtomicFile file;
  ASSERT_EQ(file.Open(Path("theirs.bmp").c_str()), TRUE);
  file.Write("new", 3);
  ASSERT_EQ(file.Commit(), TRUE);
  struct stat st {};
  ASSERT_EQ(::stat(Path("theirs.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(Read(Path("theirs.bmp")), "new");
}

// Writing or committing what is not open (never opened, or committed already) is EBADF, as a
// closed descriptor is; the target is left alone.
TEST_F(AtomicFileTest, NothingOpenIsABadDescriptor) {
  CAtomicFile never;
  CFileException error(CFileException::none, -1);
  EXPECT_EQ(never.Commit(&error), FALSE);
  EXPECT_EQ(error.m_cause, CFileException::generic);
  EXPECT_EQ(error.m_lOsError, EBADF);
  CFileException* thrown = nullptr;
  try {
    never.Write("x", 1);
  } catch (CFileException* e) {
    thrown = e;
  }
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(thrown->m_lOsError, EBADF);
  delete thrown;

  CAtomicFile file;
  ASSERT_EQ(file.Open(Path("once.bmp").c_str()), TRUE);
  file.Write("once", 4);
  ASSERT_EQ(file.Commit(), TRUE);
  CFileException again(CFileException::none, -1);
  EXPECT_EQ(file.Commit(&again), FALSE);
  EXPECT_EQ(again.m_lOsError, EBADF);
  EXPECT_EQ(Read(Path("once.bmp")), "once");
}

}  // namespace
