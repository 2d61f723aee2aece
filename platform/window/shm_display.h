// The X server's shared-memory extension (MIT-SHM), for showing pictures from the program's own
// memory: pixel memory the server maps from a memory file, and puts from it to windows.
//
// Available when the toolkit runs on X11 (xcb), the server has MIT-SHM 1.2 or later (segments
// passed as file descriptors, so none is left behind when the program ends abruptly), stores
// 24-bit pixels in 32 bits in the program's byte order, and a test segment can be attached;
// TAVRELTEST_SHM=0 turns it off. Not for use outside platform/window.
#pragma once

#include "platform/gdi/shared_pixels.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::window::detail {

class ShmDisplay {
 public:
  // The display, probed on the first call; null when pictures can not be shown from shared
  // memory there (`Reason` says why).
  static ShmDisplay* Get();
  // Why Get answers null ("" when it does not).
  static const std::string& Reason();
  // Ends the use of the connection (the toolkit is shutting down): pixels still alive are
  // unmapped by their owners without the server being asked anything.
  static void Shutdown();

  // `bytes` zeroed bytes the server has attached, or null when they can not be made.
  std::shared_ptr<platform::gdi::SharedPixels> Allocate(std::size_t bytes);

  // Whether pictures can be put to this X window (it has the depth of the pixels: 24).
  bool CanPutTo(std::uint32_t window);
  // Puts `source` (a block of 32-bit rows in `pixels`, `rowPixels` pixels a row and `rows` rows
  // from byte `offset`) to `window`: its part `from` to `to` (the window's coordinates).
  void Put(std::uint32_t window, platform::gdi::SharedPixels& pixels, std::size_t offset, int rowPixels, int rows,
           const QRect& from, const QPoint& to);
  // Puts a small Format_RGB32 image to `window` at `to` through the connection itself.
  void PutCopy(std::uint32_t window, const QImage& image, const QPoint& to);
  // Sends what was asked to the server.
  void Flush();

  ShmDisplay(const ShmDisplay&) = delete;
  ShmDisplay& operator=(const ShmDisplay&) = delete;
  ~ShmDisplay();

  struct Link;  // the connection as the pixels made on it see it

 private:
  explicit ShmDisplay(std::shared_ptr<Link> link);
  std::shared_ptr<Link> m_link;
};

}  // namespace platform::window::detail
