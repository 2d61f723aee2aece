// File > Save As and Edit > Copy, run through the document's command map as the menus and
// accelerators run them: their shared menu state, the stamped BMP file at 24 and 32 bits, the
// paused mode while the file dialog is up, cancelling, every way a save can fail, and the
// clipboard's picture.
#include "frame/frame_bitmap.h"
#include "frame/packed_frame.h"
#include "frame/tavrel_test_doc.h"
#include "platform/base/diagnostics.h"
#include "platform/framework/atomic_file.h"
#include "platform/framework/framework.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/gdi/surface.h"
#include "platform/time/time_service.h"
#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr const char* kFilter = "Image files (*.BMP)|*.BMP||";

struct Bgr {
  BYTE b, g, r;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};
constexpr Bgr kStampRed{0, 0, 196};

// A packed 24-bit BI_RGB frame, bottom-up, rows padded to 4 bytes; colour(x, row) in storage
// order (row 0 is the bottom row).
std::vector<BYTE> MakeFrame(int width, int height, const std::function<Bgr(int, int)>& colour) {
  BITMAPINFOHEADER h = MakeRgbHeader(width, height, 24);
  const DWORD stride = PackedRowBytes(width, 24);
  std::vector<BYTE> frame(sizeof h + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  std::memcpy(frame.data(), &h, sizeof h);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const Bgr c = colour(x, row);
      BYTE* p = frame.data() + sizeof h + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(3 * x);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return frame;
}

// Smooth ramps in all three channels; green never drops below 64, so no pixel is the stamp's red.
std::vector<BYTE> RampFrame(int width, int height, int shift = 0) {
  return MakeFrame(width, height, [shift](int x, int row) {
    return Bgr{static_cast<BYTE>(x + shift), static_cast<BYTE>(64 + (row + shift) % 160),
               static_cast<BYTE>((3 * x + row + shift) & 0xFF)};
  });
}

BITMAPINFOHEADER* HeaderOf(std::vector<BYTE>& frame) { return reinterpret_cast<BITMAPINFOHEADER*>(frame.data()); }

// The pixels of a packed DIB of 24 or 32 bits whose rows start at `rows`.
struct DibPixels {
  BITMAPINFOHEADER header{};
  const BYTE* rows = nullptr;
  std::size_t stride = 0;
  Bgr get(int x, int row) const {
    const BYTE* p = rows + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x * header.biBitCount / 8);
    return {p[0], p[1], p[2]};
  }
};

DibPixels PixelsOf(const BYTE* dib, std::size_t rowsOffset) {
  DibPixels pixels;
  std::memcpy(&pixels.header, dib, sizeof pixels.header);
  pixels.rows = dib + rowsOffset;
  pixels.stride = PackedRowBytes(pixels.header.biWidth, pixels.header.biBitCount);
  return pixels;
}
DibPixels PixelsOf(const std::vector<BYTE>& dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  return PixelsOf(dib.data(), PackedBitsOffset(h));
}

// The picture as a packed DIB (header, colour table, rows; without the block's rounding).
std::vector<BYTE> PackedPicture(CFrameBitmap& image) {
  HGLOBAL block = image.ToPackedFrame();
  if (block == nullptr) return {};
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER h;
  std::memcpy(&h, bytes, sizeof h);
  std::vector<BYTE> dib(bytes, bytes + PackedBitsOffset(h) + PackedImageBytes(h));
  GlobalUnlock(block);
  GlobalFree(block);
  return dib;
}

// How `after` differs from `before`: stamp pixels (exactly the stamp's red, in the box that
// starts at x = 16 and spans the bottom 16 rows) and any other change.
struct StampCount {
  int stamp = 0;
  int stray = 0;
  int left = INT_MAX;  // the leftmost stamp column
};

StampCount CompareWithStamp(const DibPixels& after, const DibPixels& before) {
  StampCount count;
  for (int row = 0; row < before.header.biHeight; ++row) {
    for (int x = 0; x < before.header.biWidth; ++x) {
      const Bgr now = after.get(x, row);
      if (now == before.get(x, row)) continue;
      const bool inBox = x >= 16 && row < 16;  // storage row 0 is the bottom row
      if (now == kStampRed && inBox) {
        ++count.stamp;
        count.left = std::min(count.left, x);
      } else {
        ++count.stray;
      }
    }
  }
  return count;
}

// The stamp "REC hh:mm:ss mm/dd/yy" in the 16-pixel default font leaves well over a hundred
// red pixels, the "R" starting within a few columns of x = 16, and nothing else changed.
void ExpectStamped(const DibPixels& after, const DibPixels& before) {
  ASSERT_EQ(after.header.biWidth, before.header.biWidth);
  ASSERT_EQ(after.header.biHeight, before.header.biHeight);
  const StampCount count = CompareWithStamp(after, before);
  EXPECT_EQ(count.stray, 0) << "pixels changed outside the stamp, or not to the stamp's red";
  EXPECT_GE(count.stamp, 150) << "too few stamp pixels";
  EXPECT_GE(count.left, 16);
  EXPECT_LE(count.left, 19) << "the stamp does not start at x = 16";
}

// The clock the stamp reads in these tests: 21 December 2026, 09:05:07 local time. The stamp
// must then say "REC", the time, then the date, each as the run time writes them.
std::tm FixedLocalTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 12 - 1;
  t.tm_mday = 21;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}
constexpr const char* kFixedStamp = "REC 09:05:07 12/21/26";

// What the stamped picture must be: the frame as a picture of its own, with kFixedStamp drawn
// in RGB(196, 0, 0) on a transparent background, its text cell's top-left corner at
// (16, height - 16), in the memory DC's default font.
std::vector<BYTE> ReferenceStampedPicture(std::vector<BYTE>& frame) {
  CFrameBitmap reference;
  if (!reference.SetFromFrame(HeaderOf(frame))) return {};
  CDC* dc = reference.GetMemDC();
  dc->SetTextColor(RGB(196, 0, 0));
  dc->SetBkMode(TRANSPARENT);
  ::TextOut(dc->GetSafeHdc(), 16, HeaderOf(frame)->biHeight - 16, kFixedStamp,
            static_cast<int>(std::strlen(kFixedStamp)));
  reference.ReleaseMemDC();
  return PackedPicture(reference);
}

// The picture carries exactly the stamp's text at the stamp's place, nothing else changed.
void ExpectStampTextAndPlace(CFrameBitmap& image, std::vector<BYTE>& frame) {
  const std::vector<BYTE> expected = ReferenceStampedPicture(frame);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(PackedPicture(image) == expected)
      << "the picture is not the frame stamped \"" << kFixedStamp << "\" at (16, height - 16)";
}

std::vector<BYTE> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T Read(const std::vector<BYTE>& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string Reason(int osError) { return std::error_code(osError, std::generic_category()).message(); }

// A bitmap handle that once was valid: the graphics service refuses every call on it, so the
// picture can no longer be converted. While it lasts, the picture holds that handle.
class UnreadablePicture {
 public:
  explicit UnreadablePicture(CFrameBitmap& image) : m_image(image), m_real(image.Detach()) {
    CBitmap gone;
    gone.CreateCompatibleBitmap(nullptr, 4, 4);
    HGDIOBJ stale = gone.m_hObject;
    gone.DeleteObject();
    m_image.m_hObject = stale;
  }
  ~UnreadablePicture() { m_image.m_hObject = m_real; }
  UnreadablePicture(const UnreadablePicture&) = delete;
  UnreadablePicture& operator=(const UnreadablePicture&) = delete;

 private:
  CFrameBitmap& m_image;
  HGDIOBJ m_real;
};

class SnapshotTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clipboard starts empty, so that block counts are the test's own.
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    ::CloseClipboard();
    m_blocksBefore = platform::gdi::GlobalBlockCountForTesting();
    platform::time::SetLocalTimeForTesting(&FixedLocalTime);

    char pattern[] = "/tmp/tavrel-snapshot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;

    m_doc.reset(static_cast<CTavrelTestDoc*>(RUNTIME_CLASS(CTavrelTestDoc)->CreateObject()));
    ASSERT_TRUE(m_doc->OnNewDocument());

    platform::framework::SetFileDialogHook([this](const platform::framework::FileDialogCall& call, std::string& path) {
      m_dialogs.push_back(call);
      m_modesInDialog.push_back(m_doc->m_mode);
      if (m_duringDialog) m_duringDialog();
      if (m_answer.empty()) return IDCANCEL;
      path = m_answer.string();
      return IDOK;
    });
    platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
      if (call.text.find("already exists") != std::string::npos) {  // the dialog's replace question
        m_questions.push_back(call);
        return IDYES;
      }
      m_boxes.push_back(call);
      if (m_afterBox) m_afterBox();
      return IDOK;
    });
  }

  void TearDown() override {
    platform::framework::SetFileDialogHook({});
    platform::window::SetMessageBoxHook({});
    platform::time::SetLocalTimeForTesting({});
    platform::gdi::SetScreenBitsPerPixelForTesting(32);
    m_doc.reset();
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir, ec)) {
      if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_dir, ec);
  }

  void Load(std::vector<BYTE>& frame) { ASSERT_TRUE(m_doc->m_image.SetFromFrame(HeaderOf(frame))); }
  BOOL Run(UINT id) { return m_doc->OnCmdMsg(id, nullptr); }
  SIZE_T BlocksAdded() const { return platform::gdi::GlobalBlockCountForTesting() - m_blocksBefore; }

  std::unique_ptr<CTavrelTestDoc> m_doc;
  fs::path m_dir;
  fs::path m_answer;  // what the file dialog answers; empty: Cancel
  std::function<void()> m_duringDialog;
  std::function<void()> m_afterBox;
  std::vector<platform::framework::FileDialogCall> m_dialogs;
  std::vector<int> m_modesInDialog;
  std::vector<platform::window::MessageBoxCall> m_boxes;
  std::vector<platform::window::MessageBoxCall> m_questions;
  SIZE_T m_blocksBefore = 0;
};

// ---------------------------------------------------------------------------------------------
// Menu state

TEST_F(SnapshotTest, SaveAsAndCopyAreEnabledExactlyWhenThereIsAPicture) {
  auto frame = RampFrame(kWidth, kHeight);
  for (const bool withPicture : {false, true}) {
    if (withPicture) Load(frame);
    for (const UINT id : {ID_FILE_SAVE_AS, ID_EDIT_COPY}) {
      CCmdUI ui;
      ui.m_nID = id;
      EXPECT_TRUE(m_doc->OnCmdMsg(id, &ui)) << id << " has a state handler in the document";
      EXPECT_TRUE(ui.m_bEnableChanged) << id;
      EXPECT_EQ(ui.m_bEnabled, withPicture ? TRUE : FALSE)
          << id << (withPicture ? " with" : " without") << " a picture";
    }
    if (!withPicture) {
      // Run anyway (the framework never does while disabled), they do nothing.
      Run(ID_FILE_SAVE_AS);
      Run(ID_EDIT_COPY);
      EXPECT_TRUE(m_dialogs.empty());
      EXPECT_TRUE(platform::window::ClipboardDibForTesting().empty());
      EXPECT_EQ(m_doc->m_mode, ModeViewer);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Save As

class SaveAtDepth : public SnapshotTest, public testing::WithParamInterface<int> {};

TEST_P(SaveAtDepth, WritesTheStampedPictureAsBmp) {
  const int depth = GetParam();
  platform::gdi::SetScreenBitsPerPixelForTesting(depth);
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  auto later = RampFrame(kWidth, kHeight, 50);
  m_doc->m_mode = ModeMotion;
  // A timer tick while the dialog is up: the paused mode ignores its frame.
  m_duringDialog = [&] { m_doc->ProcessFrame(HeaderOf(later)); };
  m_answer = m_dir / "shot";  // the dialog adds the default extension

  EXPECT_TRUE(Run(ID_FILE_SAVE_AS)) << "the document handles Save As";

  ASSERT_EQ(m_dialogs.size(), 1u);
  const platform::framework::FileDialogCall& call = m_dialogs[0];
  EXPECT_FALSE(call.open);
  EXPECT_EQ(call.defaultExt, "BMP");
  EXPECT_EQ(call.filter, kFilter);
  EXPECT_EQ(call.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  EXPECT_EQ(call.title, "") << "the dialog's default title";
  EXPECT_EQ(m_modesInDialog, std::vector<int>{ModePause});
  EXPECT_EQ(m_doc->m_mode, ModeMotion);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
  EXPECT_EQ(BlocksAdded(), 0u) << "the packed frame was not freed";

  const fs::path saved = m_dir / "shot.BMP";
  ASSERT_TRUE(fs::exists(saved));
  const std::vector<BYTE> file = ReadFile(saved);
  const std::size_t stride = PackedRowBytes(kWidth, static_cast<WORD>(depth));
  ASSERT_GE(file.size(), 54 + stride * kHeight);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Read<DWORD>(file, 2), file.size()) << "bfSize";
  EXPECT_EQ(Read<WORD>(file, 6), 0);
  EXPECT_EQ(Read<WORD>(file, 8), 0);
  const DWORD offBits = Read<DWORD>(file, 10);
  EXPECT_EQ(offBits, 54u);
  const auto info = Read<BITMAPINFOHEADER>(file, 14);
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, kWidth);
  EXPECT_EQ(info.biHeight, kHeight);
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, depth);
  EXPECT_EQ(info.biCompression, static_cast<DWORD>(BI_RGB));

  // The file's rows, found through bfOffBits: the picture with the stamp, nothing else.
  const DibPixels filePixels = PixelsOf(file.data() + 14, offBits - 14);
  ExpectStamped(filePixels, PixelsOf(frame));
  ExpectStampTextAndPlace(m_doc->m_image, frame);
  // The stamp stays in the picture: the file holds exactly what the picture now shows.
  const std::vector<BYTE> picture = PackedPicture(m_doc->m_image);
  ASSERT_FALSE(picture.empty());
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + 14)) << "the file differs from the picture";
}

INSTANTIATE_TEST_SUITE_P(Screen, SaveAtDepth, testing::Values(24, 32),
                         [](const testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "bit"; });

class CancelledSaveAs : public SnapshotTest, public testing::WithParamInterface<int> {};

TEST_P(CancelledSaveAs, WritesNothingRestoresTheModeAndKeepsTheStamp) {
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  auto later = RampFrame(kWidth, kHeight, 50);
  m_doc->m_mode = GetParam();
  m_duringDialog = [&] { m_doc->ProcessFrame(HeaderOf(later)); };

  Run(ID_FILE_SAVE_AS);

  EXPECT_EQ(m_modesInDialog, std::vector<int>{ModePause});
  EXPECT_EQ(m_doc->m_mode, GetParam());
  EXPECT_TRUE(fs::is_empty(m_dir)) << "a file was written";
  EXPECT_TRUE(m_boxes.empty()) << "a cancelled dialog is not an error";
  EXPECT_EQ(BlocksAdded(), 0u);
  ExpectStamped(PixelsOf(PackedPicture(m_doc->m_image)), PixelsOf(frame));
  ExpectStampTextAndPlace(m_doc->m_image, frame);
}

INSTANTIATE_TEST_SUITE_P(FromMode, CancelledSaveAs, testing::Values(ModePause, ModeViewer, ModePixelData, ModeScene),
                         [](const testing::TestParamInfo<int>& p) { return "mode" + std::to_string(p.param); });

// Ways a save can fail after the dialog said OK. Each shows one message naming the file and the
// reason, and leaves no partial file behind.
enum class Failure { MissingDirectory, ReadOnlyDirectory, FullDevice, FileSizeLimit };

struct FailureCase {
  const char* name;
  Failure failure;
  int osError;       // whose text the message gives
  bool partialFile;  // a regular file was partly written and must be gone
};

// Saves that run into RLIMIT_FSIZE: the limit is set while the dialog is up, so that only the
// picture's own write meets it.
class FileSizeLimitedTest : public SnapshotTest {
 protected:
  void TearDown() override {
    if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
    SnapshotTest::TearDown();
  }
  void LimitFileSize(rlim_t bytes) {
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &m_oldLimit), 0);
    rlimit limit = m_oldLimit;
    limit.rlim_cur = bytes;
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    m_limited = true;
  }
  void Unlimit() {
    if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
    m_limited = false;
  }
  rlimit m_oldLimit{};
  bool m_limited = false;
};

class FailedSaveAs : public FileSizeLimitedTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedSaveAs, TellsTheUserOnceAndLeavesNoPartialFile) {
  const FailureCase c = GetParam();
  int osError = c.osError;
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  m_doc->m_mode = ModeViewer;

  switch (c.failure) {
    case Failure::MissingDirectory:
      m_answer = m_dir / "missing" / "shot.bmp";
      break;
    case Failure::ReadOnlyDirectory: {
      fs::path readOnly = m_dir / "read-only";
      fs::create_directory(readOnly);
      fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
      if (::access(readOnly.c_str(), W_OK) == 0) {
        // The superuser may write into any directory, but sysfs takes no new files from anyone;
        // which error it gives depends on how it is mounted.
        readOnly = "/sys";
        const fs::path probe = readOnly / "tavrel-snapshot-probe.bmp";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
          ::close(fd);
          ::unlink(probe.c_str());
          GTEST_SKIP() << "no directory refuses new files to this user";
        }
        osError = errno;
      }
      m_answer = readOnly / "shot.bmp";
      break;
    }
    case Failure::FullDevice:
      if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
      m_answer = m_dir / "full.bmp";  // a link to the device, so that the dialog keeps the name
      fs::create_symlink("/dev/full", m_answer);
      break;
    case Failure::FileSizeLimit:
      // The header and the first part of the rows fit under the limit, the rest fails.
      m_answer = m_dir / "shot.bmp";
      m_duringDialog = [this] { LimitFileSize(4096); };
      m_afterBox = [this] { Unlimit(); };
      break;
  }

  // The failure also goes to standard error, as the same text, once.
  std::vector<std::string> lines;
  auto previous = platform::base::SetDiagnosticHandler([&lines](std::string_view line) { lines.emplace_back(line); });
  Run(ID_FILE_SAVE_AS);
  Unlimit();
  platform::base::SetDiagnosticHandler(previous);

  ASSERT_EQ(m_boxes.size(), 1u) << "one message, not " << m_boxes.size();
  const std::string& text = m_boxes[0].text;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << "the failure is not on standard error once";
  EXPECT_NE(text.find(m_answer.string()), std::string::npos) << text;
  EXPECT_NE(text.find(Reason(osError)), std::string::npos) << text;
  EXPECT_EQ(text.find("removed") != std::string::npos, c.partialFile) << text;
  EXPECT_EQ(m_boxes[0].type & 0xF0u, MB_ICONEXCLAMATION);
  EXPECT_EQ(m_doc->m_mode, ModeViewer);
  EXPECT_EQ(BlocksAdded(), 0u);

  switch (c.failure) {
    case Failure::MissingDirectory:
      EXPECT_FALSE(fs::exists(m_answer.parent_path()));
      EXPECT_NE(text.find("cannot create a file in \"" + m_answer.parent_path().string() + "\""), std::string::npos)
          << text;
      break;
    case Failure::ReadOnlyDirectory:
      EXPECT_FALSE(fs::exists(m_answer));
      // The folder is what refused, so the message names it, not only the error.
      EXPECT_EQ(text, "Could not save the picture as \"" + m_answer.string() + "\":\ncannot create a file in \"" +
                          m_answer.parent_path().string() + "\": " + Reason(osError) + ".");
      break;
    case Failure::FullDevice:
      EXPECT_EQ(m_questions.size(), 1u) << "the dialog asks before replacing an existing name";
      EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device must never be removed";
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(m_answer))) << "the user's link stays";
      break;
    case Failure::FileSizeLimit:
      EXPECT_FALSE(fs::exists(m_answer)) << "the partly written file was left behind";
      EXPECT_TRUE(fs::is_empty(m_dir));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSaveAs,
                         testing::Values(FailureCase{"MissingDirectory", Failure::MissingDirectory, ENOENT, false},
                                         FailureCase{"ReadOnlyDirectory", Failure::ReadOnlyDirectory, EACCES, false},
                                         FailureCase{"FullDevice", Failure::FullDevice, ENOSPC, false},
                                         FailureCase{"FileSizeLimit", Failure::FileSizeLimit, EFBIG, true}),
                         [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small tmpfs that only this test sees: a child process mounts it in a mount namespace of
// its own and holds it until the test ends; the test reaches it through the child's root
// (/proc/<pid>/root). Needs the right to make mount namespaces (root); Path() is empty without.
class PrivateTmpfs {
 public:
  explicit PrivateTmpfs(int kibibytes) {
    char pattern[] = "/tmp/tavrel-tmpfs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    m_dir = pattern;
    const std::string options = "size=" + std::to_string(kibibytes) + "k";
    int ready[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(m_hold) != 0) return;
    m_child = ::fork();
    if (m_child == 0) {
      // Only system calls from here on: the parent may have other threads.
      ::close(ready[0]);
      ::close(m_hold[1]);
      char ok = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      while (::read(m_hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(m_hold[0]);
    m_hold[0] = -1;
    char ok = 0;
    if (m_child > 0 && ::read(ready[0], &ok, 1) == 1 && ok)
      m_path = "/proc/" + std::to_string(m_child) + "/root" + m_dir;
    ::close(ready[0]);
  }
  ~PrivateTmpfs() {
    if (m_hold[1] >= 0) ::close(m_hold[1]);  // the child ends, and its mount with it
    if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    if (!m_dir.empty()) ::rmdir(m_dir.c_str());
  }
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  std::string m_dir;
  fs::path m_path;
  int m_hold[2] = {-1, -1};
  pid_t m_child = -1;
};

// Ways a save over an existing picture can fail. Each shows one message naming the file and the
// reason and saying that the old file is unchanged; the old file keeps every byte and its mode,
// and no temporary file is left beside it.
enum class ReplaceFailure { WriteFails, FlushFails, RenameFails, FileSizeLimit, FullTmpfs };

struct ReplaceCase {
  const char* name;
  ReplaceFailure failure;
  int osError;
};

class FailedReplace : public FileSizeLimitedTest, public testing::WithParamInterface<ReplaceCase> {
 protected:
  void TearDown() override {
    platform::framework::SetFileFaultHookForTesting({});
    FileSizeLimitedTest::TearDown();
  }
};

TEST_P(FailedReplace, LeavesTheOldFileExactlyAsItWas) {
  const ReplaceCase c = GetParam();
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  m_doc->m_mode = ModeViewer;

  std::unique_ptr<PrivateTmpfs> tmpfs;
  fs::path dir = m_dir;
  if (c.failure == ReplaceFailure::FullTmpfs) {
    // 64 KiB holding a 40 KiB older picture: the new picture (56 KiB) does not fit beside it.
    tmpfs = std::make_unique<PrivateTmpfs>(64);
    if (tmpfs->Path().empty()) GTEST_SKIP() << "cannot mount a private tmpfs here";
    dir = tmpfs->Path();
  }
  const fs::path old = dir / "shot.bmp";
  std::string oldBytes(40 * 1024, '\0');
  for (std::size_t i = 0; i < oldBytes.size(); ++i) oldBytes[i] = static_cast<char>(i * 13 + 1);
  std::ofstream(old, std::ios::binary) << oldBytes;
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  m_answer = old;

  int writes = 0;
  switch (c.failure) {
    case ReplaceFailure::WriteFails:  // the header goes in, the rows do not
      platform::framework::SetFileFaultHookForTesting([&](platform::framework::FileStep step) {
        return step == platform::framework::FileStep::Write && ++writes > 1 ? ENOSPC : 0;
      });
      break;
    case ReplaceFailure::FlushFails:
      platform::framework::SetFileFaultHookForTesting(
          [](platform::framework::FileStep step) { return step == platform::framework::FileStep::Sync ? EIO : 0; });
      break;
    case ReplaceFailure::RenameFails:
      platform::framework::SetFileFaultHookForTesting(
          [](platform::framework::FileStep step) { return step == platform::framework::FileStep::Rename ? EROFS : 0; });
      break;
    case ReplaceFailure::FileSizeLimit:
      m_duringDialog = [this] { LimitFileSize(4096); };
      m_afterBox = [this] { Unlimit(); };
      break;
    case ReplaceFailure::FullTmpfs:
      break;
  }

  EXPECT_TRUE(Run(ID_FILE_SAVE_AS));
  Unlimit();

  EXPECT_EQ(m_questions.size(), 1u) << "the dialog asks before replacing an existing name";
  ASSERT_EQ(m_boxes.size(), 1u) << "one message, not " << m_boxes.size();
  const std::string& text = m_boxes[0].text;
  EXPECT_NE(text.find(m_answer.string()), std::string::npos) << text;
  EXPECT_NE(text.find(Reason(c.osError)), std::string::npos) << text;
  EXPECT_NE(text.find("The old file is unchanged."), std::string::npos) << text;
  EXPECT_EQ(text.find("removed"), std::string::npos) << text;
  EXPECT_TRUE(FileBytes(old) == oldBytes) << "the old file was changed";
  EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"shot.bmp"}) << "a temporary file was left behind";
  EXPECT_EQ(BlocksAdded(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReplace,
                         testing::Values(ReplaceCase{"WriteFails", ReplaceFailure::WriteFails, ENOSPC},
                                         ReplaceCase{"FlushFails", ReplaceFailure::FlushFails, EIO},
                                         ReplaceCase{"RenameFails", ReplaceFailure::RenameFails, EROFS},
                                         ReplaceCase{"FileSizeLimit", ReplaceFailure::FileSizeLimit, EFBIG},
                                         ReplaceCase{"FullTmpfs", ReplaceFailure::FullTmpfs, ENOSPC}),
                         [](const testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.name); });

// Replacing a picture through a symbolic link: the file the link points to gets the new picture
// (byte for byte what a save to a new name writes) and keeps its mode; the link stays a link.
TEST_F(SnapshotTest, SaveAsOverALinkReplacesTheFileItPointsToAndKeepsItsMode) {
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  fs::create_directory(m_dir / "pictures");
  const fs::path real = m_dir / "pictures" / "real.bmp";
  std::ofstream(real, std::ios::binary) << "an older picture";
  const fs::perms mode =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(real, mode);
  const fs::path link = m_dir / "link.bmp";
  fs::create_symlink("pictures/real.bmp", link);  // relative to the link's directory

  m_answer = m_dir / "fresh.bmp";
  Run(ID_FILE_SAVE_AS);
  m_answer = link;
  Run(ID_FILE_SAVE_AS);

  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
  EXPECT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link was replaced";
  EXPECT_EQ(fs::read_symlink(link), "pictures/real.bmp");
  const std::string fresh = FileBytes(m_dir / "fresh.bmp");
  ASSERT_GT(fresh.size(), 14u);
  EXPECT_TRUE(FileBytes(real) == fresh) << "the file behind the link is not the new picture";
  EXPECT_EQ(fs::status(real).permissions(), mode);
  EXPECT_EQ(NamesIn(m_dir / "pictures"), std::vector<std::string>{"real.bmp"});
  EXPECT_EQ(NamesIn(m_dir), (std::vector<std::string>{"fresh.bmp", "link.bmp", "pictures"}));
}

TEST_F(SnapshotTest, SaveAsTellsWhenThePictureCannotBeConvertedAndRemovesTheEmptyFile) {
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  m_answer = m_dir / "shot.bmp";
  {
    UnreadablePicture unreadable(m_doc->m_image);
    Run(ID_FILE_SAVE_AS);
  }
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].text.find(m_answer.string()), std::string::npos) << m_boxes[0].text;
  EXPECT_NE(m_boxes[0].text.find("could not be converted"), std::string::npos) << m_boxes[0].text;
  EXPECT_EQ(m_boxes[0].type & 0xF0u, MB_ICONEXCLAMATION);
  EXPECT_FALSE(fs::exists(m_answer)) << "an empty file was left behind";
  EXPECT_EQ(m_doc->m_mode, ModeViewer);
  EXPECT_EQ(BlocksAdded(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Copy

TEST_F(SnapshotTest, CopyPutsThePictureWithoutAStampOnTheClipboardAndASecondCopyReplacesIt) {
  auto first = RampFrame(kWidth, kHeight);
  Load(first);
  EXPECT_TRUE(Run(ID_EDIT_COPY)) << "the document handles Copy";
  std::vector<BYTE> clip = platform::window::ClipboardDibForTesting();
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(clip, PackedPicture(m_doc->m_image));
  const StampCount firstCount = CompareWithStamp(PixelsOf(clip), PixelsOf(first));
  EXPECT_EQ(firstCount.stamp + firstCount.stray, 0) << "the clipboard's picture is not the frame";
  EXPECT_EQ(BlocksAdded(), 1u) << "the clipboard holds one block";
  EXPECT_TRUE(m_dialogs.empty());

  auto second = RampFrame(2 * kWidth, 2 * kHeight, 30);
  Load(second);
  Run(ID_EDIT_COPY);
  clip = platform::window::ClipboardDibForTesting();
  ASSERT_FALSE(clip.empty());
  const DibPixels pixels = PixelsOf(clip);
  EXPECT_EQ(pixels.header.biWidth, 2 * kWidth);
  EXPECT_EQ(pixels.header.biHeight, 2 * kHeight);
  const StampCount secondCount = CompareWithStamp(pixels, PixelsOf(second));
  EXPECT_EQ(secondCount.stamp + secondCount.stray, 0);
  EXPECT_EQ(BlocksAdded(), 1u) << "the first block was not freed when it was replaced";
  EXPECT_TRUE(m_boxes.empty());
}

// When Copy can not copy, what the clipboard had stays there and no block is left over.
TEST_F(SnapshotTest, CopyLeavesTheClipboardAloneWhenItCannotCopy) {
  auto frame = RampFrame(kWidth, kHeight);
  Load(frame);
  Run(ID_EDIT_COPY);
  const std::vector<BYTE> before = platform::window::ClipboardDibForTesting();
  ASSERT_FALSE(before.empty());
  auto other = RampFrame(kWidth, kHeight, 40);
  Load(other);

  struct Case {
    const char* name;
    bool clipboardBusy;
    bool pictureUnreadable;
  };
  for (const Case c :
       {Case{"the clipboard is open elsewhere", true, false}, Case{"the picture cannot be converted", false, true}}) {
    SCOPED_TRACE(c.name);
    const SIZE_T blocks = platform::gdi::GlobalBlockCountForTesting();
    if (c.clipboardBusy) {
      ASSERT_TRUE(::OpenClipboard(nullptr));
    }
    {
      std::unique_ptr<UnreadablePicture> unreadable;
      if (c.pictureUnreadable) unreadable = std::make_unique<UnreadablePicture>(m_doc->m_image);
      Run(ID_EDIT_COPY);
    }
    if (c.clipboardBusy) ::CloseClipboard();
    EXPECT_EQ(platform::window::ClipboardDibForTesting(), before);
    EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocks) << "a block was left over";
  }
  // The picture itself was not harmed: the next Copy works.
  Run(ID_EDIT_COPY);
  EXPECT_EQ(platform::window::ClipboardDibForTesting(), PackedPicture(m_doc->m_image));
}

}  // namespace
