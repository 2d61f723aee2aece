// CFrameBitmap::SaveAsBmp: the picture as a Windows BMP file.
//
// The file is the 14-byte BITMAPFILEHEADER followed by the whole packed-frame block that
// ToPackedFrame makes (header, colour table, rows, and the few zero bytes by which the memory
// system rounds the block up):
//
//   bfType     "BM" (0x4D42)
//   bfSize     14 + GlobalSize(block)
//   bfOffBits  14 + biSize + 4 x ColorCount(header)
//
// The file is written under a temporary name beside the chosen one and renamed over it only
// when every byte is on the disk (CAtomicFile), so that a failed save never destroys the file it
// was to replace: the temporary file is removed and the user is told which file, why, and that
// the old file is unchanged (or that the incomplete new file has been removed). A cancelled
// dialog is not a failure the user needs to hear about.
#include "frame/frame_bitmap.h"

#include "frame/packed_frame.h"
#include "platform/base/diagnostics.h"
#include "platform/base/dib_layout.h"
#include "platform/framework/atomic_file.h"
#include "platform/framework/framework.h"
#include "platform/gdi/global_memory.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

static_assert(std::endian::native == std::endian::little, "BMP headers are written as little-endian structs");

constexpr WORD kBmpType = 0x4D42;  // "BM"
constexpr const char* kDefaultExt = "BMP";
constexpr const char* kFilter = "Image files (*.BMP)|*.BMP||";

std::string OsReason(int osError) {
  if (osError == 0) return "unknown error";
  return std::error_code(osError, std::generic_category()).message();
}

// What a failed save left behind.
enum class Leftover {
  None,      // nothing had been written
  Removed,   // a new file was being written; what there was of it is gone
  Unchanged  // a file was to be replaced; it is as it was
};

// Tells the user that saving to `path` failed, and why; also logged on standard error.
void ReportSaveFailure(const std::string& path, const std::string& reason, Leftover leftover) {
  std::string text = "Could not save the picture as \"" + path + "\":\n" + reason + ".";
  if (leftover == Leftover::Removed) text += "\nThe incomplete file has been removed.";
  if (leftover == Leftover::Unchanged) text += "\nThe old file is unchanged.";
  platform::base::Report(text);
  AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
}

// Unlocks and frees a packed-frame block on every way out.
class BlockLock {
 public:
  explicit BlockLock(HGLOBAL block)
      : m_block(block), m_bytes(block ? static_cast<BYTE*>(::GlobalLock(block)) : nullptr) {}
  ~BlockLock() {
    if (m_bytes) ::GlobalUnlock(m_block);
    if (m_block) ::GlobalFree(m_block);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  const BYTE* bytes() const { return m_bytes; }
  HGLOBAL block() const { return m_block; }

 private:
  HGLOBAL m_block;
  BYTE* m_bytes;
};

}  // namespace

BOOL CFrameBitmap::SaveAsBmp(const char* path, const char* title) {
  if (m_hObject == nullptr) return FALSE;

  std::string chosen;
  if (path == nullptr) {
    CFileDialog dialog(FALSE, kDefaultExt, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter, nullptr);
    if (title != nullptr) dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() != IDOK) return FALSE;
    chosen = dialog.GetPathName().str();
  } else {
    chosen = path;
  }

  CAtomicFile file;
  CFileException openError;
  if (!file.Open(chosen.c_str(), &openError)) {
    ReportSaveFailure(chosen, file.OpenErrorText(openError), Leftover::None);
    return FALSE;
  }
  // After a failure the temporary file is gone: an old file is unchanged, a new one removed.
  // Written straight into a device, nothing is kept or removed.
  const Leftover afterFailure =
      file.WritesDirectly() ? Leftover::None : (file.ReplacesExisting() ? Leftover::Unchanged : Leftover::Removed);

  BlockLock packed(ToPackedFrame());
  const SIZE_T blockSize = packed.bytes() ? ::GlobalSize(packed.block()) : 0;
  if (packed.bytes() == nullptr || blockSize < sizeof(BITMAPINFOHEADER)) {
    file.Abort();
    ReportSaveFailure(chosen, "the picture could not be converted to a bitmap", afterFailure);
    return FALSE;
  }
  if (blockSize > std::numeric_limits<DWORD>::max() - sizeof(BITMAPFILEHEADER)) {
    file.Abort();
    ReportSaveFailure(chosen, "the picture is too large for a BMP file", afterFailure);
    return FALSE;
  }

  const BITMAPINFOHEADER info = platform::base::ReadDibHeader(packed.bytes());
  BITMAPFILEHEADER header{};
  header.bfType = kBmpType;
  header.bfSize = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + blockSize);
  header.bfReserved1 = 0;
  header.bfReserved2 = 0;
  header.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + info.biSize + 4 * ColorCount(info));

  int osError = 0;
  try {
    file.Write(&header, sizeof header);
    file.Write(packed.bytes(), static_cast<UINT>(blockSize));
  } catch (CFileException* e) {
    osError = e->m_lOsError != 0 ? e->m_lOsError : EIO;
    e->Delete();
  }
  if (osError == 0) {
    CFileException commitError;
    if (file.Commit(&commitError)) return TRUE;
    osError = commitError.m_lOsError != 0 ? commitError.m_lOsError : EIO;
  }
  file.Abort();
  ReportSaveFailure(chosen, OsReason(osError), afterFailure);
  return FALSE;
}
