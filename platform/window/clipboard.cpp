// The clipboard. SetClipboardData(CF_DIB, block) takes over a global memory block holding a
// packed DIB (BITMAPINFOHEADER, colour table, rows). The picture goes to the toolkit's clipboard
// as an image, which offers it to other programs (image/png and the other image types); the
// raw DIB is kept as well and the block is freed when the clipboard is emptied again or the
// toolkit ends. As on X11, the contents live in this program and are gone once it exits.
#include "platform/base/diagnostics.h"
#include "platform/base/dib_layout.h"
#include "platform/gdi/global_memory.h"
#include "platform/window/window_internal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <optional>

namespace {

struct ClipboardState {
  bool open = false;
  HGLOBAL block = nullptr;  // owned
  std::vector<BYTE> dib;
};

ClipboardState& Clip() {
  static auto* state = new ClipboardState;
  return *state;
}

// Converts a packed BI_RGB DIB of 1, 4, 8, 16 (5-5-5), 24 or 32 bits. `packedSize` is set to the
// bytes the DIB really uses.
std::optional<QImage> ImageFromPackedDib(const BYTE* data, SIZE_T size, SIZE_T* packedSize) {
  if (size < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  const BITMAPINFOHEADER h = platform::base::ReadDibHeader(data);
  const int bits = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biWidth > 32768 || h.biHeight > 32768 || h.biHeight < -32768 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return std::nullopt;
  }
  const int width = h.biWidth;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool bottomUp = h.biHeight > 0;
  SIZE_T colours = h.biClrUsed;
  if (colours == 0 && bits <= 8) colours = SIZE_T{1} << bits;
  const SIZE_T stride = platform::base::DibRowBytes(width, static_cast<std::uint64_t>(bits));
  const SIZE_T rowsAt = h.biSize + colours * sizeof(RGBQUAD);
  const SIZE_T needed = rowsAt + stride * static_cast<SIZE_T>(height);
  if (needed > size) return std::nullopt;
  *packedSize = needed;

  const BYTE* table = data + h.biSize;
  auto paletteColour = [&](SIZE_T index) -> QRgb {
    if (index >= colours) return qRgb(0, 0, 0);
    const BYTE* q = table + index * 4;
    return qRgb(q[2], q[1], q[0]);
  };
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const BYTE* row = data + rowsAt + stride * static_cast<SIZE_T>(bottomUp ? height - 1 - y : y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 32:
        case 24: {
          const BYTE* p = row + static_cast<SIZE_T>(x) * (bits / 8);
          out[x] = qRgb(p[2], p[1], p[0]);
          break;
        }
        case 16: {
          const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
          const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          out[x] = qRgb(static_cast<int>((r << 3) | (r >> 2)), static_cast<int>((g << 3) | (g >> 2)),
                        static_cast<int>((b << 3) | (b >> 2)));
          break;
        }
        case 8:
          out[x] = paletteColour(row[x]);
          break;
        case 4:
          out[x] = paletteColour((row[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F);
          break;
        default:
          out[x] = paletteColour((row[x / 8] >> (7 - x % 8)) & 1);
          break;
      }
    }
  }
  return image;
}

}  // namespace

namespace platform::window::detail {
void ReleaseClipboardData() {
  ClipboardState& c = Clip();
  if (c.block) GlobalFree(c.block);
  c.block = nullptr;
  c.dib.clear();
}
}  // namespace platform::window::detail

BOOL OpenClipboard(HWND) {
  ClipboardState& c = Clip();
  if (c.open) return FALSE;
  c.open = true;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& c = Clip();
  if (!c.open) return FALSE;
  platform::window::detail::ReleaseClipboardData();
  if (platform::window::ToolkitStarted()) QGuiApplication::clipboard()->clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  using platform::base::ReportOnce;
  ClipboardState& c = Clip();
  if (!c.open || !data) return nullptr;
  if (format != CF_DIB) {
    ReportOnce("clipboard-format", "SetClipboardData: only CF_DIB is supported");
    return nullptr;
  }
  if (!platform::window::ToolkitStarted()) {
    ReportOnce("clipboard-without-toolkit", "SetClipboardData: the toolkit is not started");
    return nullptr;
  }
  auto* block = static_cast<HGLOBAL>(data);
  const SIZE_T size = GlobalSize(block);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
  if (!bytes) return nullptr;
  SIZE_T packedSize = 0;
  std::optional<QImage> image = ImageFromPackedDib(bytes, size, &packedSize);
  std::vector<BYTE> dib;
  if (image) dib.assign(bytes, bytes + packedSize);
  GlobalUnlock(block);
  if (!image) {
    ReportOnce("clipboard-dib", "SetClipboardData: the block does not hold a packed BI_RGB DIB");
    return nullptr;  // the caller keeps the block
  }
  if (c.block != block) platform::window::detail::ReleaseClipboardData();
  c.block = block;
  c.dib = std::move(dib);
  QGuiApplication::clipboard()->setImage(*image);
  return data;
}

BOOL CloseClipboard() {
  ClipboardState& c = Clip();
  if (!c.open) return FALSE;
  c.open = false;
  return TRUE;
}

namespace platform::window {
std::vector<BYTE> ClipboardDibForTesting() { return Clip().dib; }
}  // namespace platform::window
