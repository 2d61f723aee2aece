// MIT-SHM through the toolkit's own xcb connection: the probe, segments passed as memory files,
// puts, and the wait before pixels on their way to the server are written again.
#include "platform/window/shm_display.h"

#include "platform/base/frame_memory.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace platform::window::detail {

struct ShmDisplay::Link {
  xcb_connection_t* connection = nullptr;  // null once the toolkit shuts down
  xcb_gcontext_t gc = 0;                   // made with the first window (a 24-bit drawable)
  std::map<std::uint32_t, bool> windows;   // CanPutTo's answers
};

namespace {

std::string g_reason;
ShmDisplay* g_display = nullptr;
bool g_probed = false;

// Memory the server has attached as segment `m_segment`. Each put is followed by a cheap
// request whose reply says that the server has dealt with everything before it, the put
// included; writing waits for that reply (normally there long before the next picture).
class ShmPixels final : public platform::gdi::SharedPixels {
 public:
  ShmPixels(std::shared_ptr<ShmDisplay::Link> link, platform::base::FrameMemory memory, xcb_shm_seg_t segment)
      : m_link(std::move(link)), m_memory(std::move(memory)), m_segment(segment) {}
  ~ShmPixels() override {
    if (xcb_connection_t* c = m_link->connection) {
      if (m_syncPending) xcb_discard_reply(c, m_sync.sequence);
      xcb_shm_detach(c, m_segment);
      xcb_flush(c);
    }
  }
  ShmPixels(const ShmPixels&) = delete;
  ShmPixels& operator=(const ShmPixels&) = delete;

  BYTE* Data() override { return m_memory.data(); }
  std::size_t Size() const override { return m_memory.size(); }
  void BeforeWrite() override {
    if (!m_syncPending) return;
    m_syncPending = false;
    if (xcb_connection_t* c = m_link->connection) std::free(xcb_get_input_focus_reply(c, m_sync, nullptr));
  }

  xcb_shm_seg_t Segment() const { return m_segment; }
  // After a put from these pixels: the next write waits until the server has read them.
  void NoteSent(xcb_connection_t* c) {
    if (m_syncPending) xcb_discard_reply(c, m_sync.sequence);
    m_sync = xcb_get_input_focus(c);
    m_syncPending = true;
  }

 private:
  std::shared_ptr<ShmDisplay::Link> m_link;
  platform::base::FrameMemory m_memory;
  xcb_shm_seg_t m_segment;
  xcb_get_input_focus_cookie_t m_sync{};
  bool m_syncPending = false;
};

// A request to attach the memory file behind a block read-only as a new segment, sent but not
// yet answered.
struct PendingAttach {
  xcb_shm_seg_t segment = 0;  // 0: nothing was sent
  xcb_void_cookie_t cookie{};
};

PendingAttach SendAttach(xcb_connection_t* c, const platform::base::FrameMemory& memory) {
  const int fd = ::fcntl(memory.SharedFd(), F_DUPFD_CLOEXEC, 0);  // xcb closes the one it sends
  if (fd < 0) return {};
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  return {segment, xcb_shm_attach_fd_checked(c, segment, fd, 1)};
}

// Waits for the server's answer to `pending`: the segment, or 0 when it refused.
xcb_shm_seg_t Attached(xcb_connection_t* c, const PendingAttach& pending) {
  if (pending.segment == 0) return 0;
  xcb_generic_error_t* error = xcb_request_check(c, pending.cookie);
  if (error) {
    std::free(error);
    return 0;
  }
  return pending.segment;
}

// Attaches the memory file behind `memory` read-only as a new segment; 0 when the server refuses.
xcb_shm_seg_t Attach(xcb_connection_t* c, const platform::base::FrameMemory& memory) {
  return Attached(c, SendAttach(c, memory));
}

// Why pictures can not be shown from shared memory on connection `c`, or "".
std::string Unusable(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
  if (!extension || !extension->present) return "the X server has no MIT-SHM extension";
  const xcb_setup_t* setup = xcb_get_setup(c);
  const std::uint16_t probe = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  const std::uint8_t order = first == 1 ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
  if (setup->image_byte_order != order) return "the X server stores pixels in the other byte order";
  bool format = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == 24 && it.data->bits_per_pixel == 32) format = true;
  }
  if (!format) return "the X server does not keep 24-bit pixels in 32 bits";
  platform::base::FrameMemory test = platform::base::FrameMemory::TryAllocateShared(4096);
  if (test.empty()) return "no memory file can be made for a segment";
  // The version query and a trial attach go out together, so that start-up waits for the server
  // once, not twice (on a loaded machine each wait is a turn of the server's process). A server
  // older than 1.2 answers the attach with an error, which is then not looked at.
  const xcb_shm_query_version_cookie_t asked = xcb_shm_query_version(c);
  const PendingAttach trial = SendAttach(c, test);
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, asked, nullptr);
  const int major = version ? version->major_version : 0, minor = version ? version->minor_version : 0;
  std::free(version);
  if (!version || major < 1 || (major == 1 && minor < 2)) {
    if (trial.segment != 0) xcb_discard_reply(c, trial.cookie.sequence);
    if (!version) return "the X server did not answer MIT-SHM's version query";
    return "the X server's MIT-SHM " + std::to_string(major) + "." + std::to_string(minor) +
           " takes no file descriptors (1.2 does)";
  }
  const xcb_shm_seg_t segment = Attached(c, trial);
  if (segment == 0) return "the X server could not attach a segment (a display on another machine?)";
  xcb_shm_detach(c, segment);
  xcb_flush(c);
  return "";
}

}  // namespace

ShmDisplay::ShmDisplay(std::shared_ptr<Link> link) : m_link(std::move(link)) {}

ShmDisplay::~ShmDisplay() = default;

ShmDisplay* ShmDisplay::Get() {
  if (g_probed) return g_display;
  g_probed = true;
  const char* setting = std::getenv("TAVRELTEST_SHM");
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (setting && std::strcmp(setting, "0") == 0) {
    g_reason = "turned off by TAVRELTEST_SHM=0";
  } else if (!x11 || !x11->connection()) {
    g_reason = "the display is not X11 (" + (qGuiApp ? QGuiApplication::platformName().toStdString() : "none") + ")";
  } else {
    g_reason = Unusable(x11->connection());
  }
  if (g_reason.empty()) {
    auto link = std::make_shared<Link>();
    link->connection = x11->connection();
    g_display = new ShmDisplay(std::move(link));
  }
  return g_display;
}

const std::string& ShmDisplay::Reason() { return g_reason; }

void ShmDisplay::Shutdown() {
  if (g_display) {
    xcb_connection_t* c = g_display->m_link->connection;
    if (c && g_display->m_link->gc) xcb_free_gc(c, g_display->m_link->gc);
    g_display->m_link->connection = nullptr;
    delete g_display;
  }
  g_display = nullptr;
}

std::shared_ptr<platform::gdi::SharedPixels> ShmDisplay::Allocate(std::size_t bytes) {
  xcb_connection_t* c = m_link->connection;
  if (!c) return nullptr;
  platform::base::FrameMemory memory = platform::base::FrameMemory::TryAllocateShared(bytes);
  if (memory.empty()) return nullptr;
  const xcb_shm_seg_t segment = Attach(c, memory);
  if (segment == 0) return nullptr;
  return std::make_shared<ShmPixels>(m_link, std::move(memory), segment);
}

bool ShmDisplay::CanPutTo(std::uint32_t window) {
  xcb_connection_t* c = m_link->connection;
  if (!c || window == 0) return false;
  auto known = m_link->windows.find(window);
  if (known != m_link->windows.end()) return known->second;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const bool ok = geometry && geometry->depth == 24;
  std::free(geometry);
  if (ok && m_link->gc == 0) {
    m_link->gc = xcb_generate_id(c);
    const std::uint32_t values[] = {0};  // no GraphicsExpose events for puts
    xcb_create_gc(c, m_link->gc, window, XCB_GC_GRAPHICS_EXPOSURES, values);
  }
  m_link->windows[window] = ok;
  return ok;
}

void ShmDisplay::Put(std::uint32_t window, platform::gdi::SharedPixels& pixels, std::size_t offset, int rowPixels,
                     int rows, const QRect& from, const QPoint& to) {
  xcb_connection_t* c = m_link->connection;
  if (!c || from.isEmpty()) return;
  auto& shm = static_cast<ShmPixels&>(pixels);  // every SharedPixels of this display is one
  xcb_shm_put_image(c, window, m_link->gc, static_cast<std::uint16_t>(rowPixels), static_cast<std::uint16_t>(rows),
                    static_cast<std::uint16_t>(from.x()), static_cast<std::uint16_t>(from.y()),
                    static_cast<std::uint16_t>(from.width()), static_cast<std::uint16_t>(from.height()),
                    static_cast<std::int16_t>(to.x()), static_cast<std::int16_t>(to.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                    0, shm.Segment(), static_cast<std::uint32_t>(offset));
  shm.NoteSent(c);
}

void ShmDisplay::PutCopy(std::uint32_t window, const QImage& image, const QPoint& to) {
  xcb_connection_t* c = m_link->connection;
  if (!c || image.isNull() || image.format() != QImage::Format_RGB32) return;
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_link->gc, static_cast<std::uint16_t>(image.width()),
                static_cast<std::uint16_t>(image.height()), static_cast<std::int16_t>(to.x()),
                static_cast<std::int16_t>(to.y()), 0, 24, static_cast<std::uint32_t>(image.sizeInBytes()),
                image.constBits());
}

void ShmDisplay::Flush() {
  if (m_link->connection) xcb_flush(m_link->connection);
}

}  // namespace platform::window::detail
