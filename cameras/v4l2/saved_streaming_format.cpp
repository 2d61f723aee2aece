/*
 * Reads a device's format and, where the rate can be set, its frame interval on construction, and
 * writes them back through Restore(), which the destructor also calls. Both the reading and the
 * restoring open a Device of their own.
 */
#include "cameras/v4l2/saved_streaming_format.h"

#include "cameras/v4l2/v4l2_device.h"

#include <utility>

namespace cameras::v4l2 {

SavedStreamingFormat::SavedStreamingFormat(std::string path, DeviceIo& io) : m_path(std::move(path)), m_io(io) {
  Device device(m_io);
  if (!device.Open(m_path) || !device.GetFormat(&m_format)) return;
  if (device.CanSetFrameRate()) device.GetInterval(&m_interval);
  m_saved = true;
}

SavedStreamingFormat::~SavedStreamingFormat() { Restore(); }

bool SavedStreamingFormat::Restore(std::string* error) {
  if (!m_saved || m_restored) return true;
  // Set before the attempt, so the destructor does not try again after a failure.
  m_restored = true;
  Device device(m_io);
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  if (!device.Open(m_path)) return fail(device.Error());
  // A copy, so that the kept format stays as it was read whatever SetFormat() writes through the
  // pointer.
  v4l2_pix_format format = m_format;
  if (!device.SetFormat(&format)) return fail(device.Error());
  if (m_interval.IsSet() && device.CanSetFrameRate()) {
    FrameInterval interval = m_interval;
    if (!device.SetInterval(&interval)) return fail(device.Error());
  }
  return true;
}

}  // namespace cameras::v4l2
