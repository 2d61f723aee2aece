// A capture driver for tests: the real test pattern underneath, with counters and switches for
// the failures a real device can show.
#pragma once

#include "cameras/pattern/pattern_driver.h"
#include "platform/capture/capture_driver.h"

#include <cstring>
#include <memory>
#include <vector>

namespace capture_test {

// Shared between a test and the driver it hands to the service; outlives the driver.
struct DriverState {
  // Switches.
  bool connectFails = false;
  int connectFailures = 0;  // the next this many connects fail
  bool formatUnreadable = false;
  bool grabFails = false;
  DWORD shortBy = 0;           // deliver this many bytes less than a whole frame
  DWORD extraFormatBytes = 0;  // zero bytes appended to the format block (a colour table)
  bool keepsNoFrame = false;   // CopyLastFrame answers false, as a driver that does not keep frames
  // Counters and state.
  int connects = 0;
  int disconnects = 0;
  int grabs = 0;
  int formatDialogs = 0;
  int sourceDialogs = 0;
  bool connected = false;
  bool alive = false;
  cameras::pattern::PatternDriver* pattern = nullptr;  // while the driver lives
};

class FakeDriver final : public platform::capture::CaptureDriver {
 public:
  FakeDriver(std::shared_ptr<DriverState> state, cameras::pattern::PatternSettings settings)
      : m_state(std::move(state)), m_pattern(settings) {
    m_state->alive = true;
    m_state->pattern = &m_pattern;
    // Each grab finds exactly the next frame due, however fast the test runs.
    m_pattern.SetClock([this] { return m_now; });
  }
  ~FakeDriver() override {
    m_state->alive = false;
    m_state->connected = false;
    m_state->pattern = nullptr;
  }
  std::string Name() const override { return "Fake"; }
  bool Connect() override {
    ++m_state->connects;
    if (m_state->connectFails) return false;
    if (m_state->connectFailures > 0) {
      --m_state->connectFailures;
      return false;
    }
    m_state->connected = m_pattern.Connect();
    return m_state->connected;
  }
  void Disconnect() override {
    ++m_state->disconnects;
    m_state->connected = false;
    m_pattern.Disconnect();
  }
  bool IsConnected() const override { return m_state->connected; }
  std::vector<BYTE> Format() const override {
    if (m_state->formatUnreadable) return {};
    std::vector<BYTE> f = m_pattern.Format();
    if (m_state->extraFormatBytes) {
      BITMAPINFOHEADER h;
      std::memcpy(&h, f.data(), sizeof h);
      h.biClrUsed = m_state->extraFormatBytes / 4;
      std::memcpy(f.data(), &h, sizeof h);
      f.resize(f.size() + m_state->extraFormatBytes, 0);
    }
    return f;
  }
  bool Grab(const platform::capture::FrameSink& sink) override {
    ++m_state->grabs;
    if (m_state->grabFails) return false;
    const DWORD shortBy = m_state->shortBy;
    const bool grabbed =
        m_pattern.Grab([&](const BYTE* p, DWORD bytes) { sink(p, bytes > shortBy ? bytes - shortBy : 0); });
    m_now += 1'000'000'000 / m_pattern.Settings().format.fps;
    return grabbed;
  }
  bool CopyLastFrame(BYTE* out, std::size_t bytes) const override {
    return !m_state->keepsNoFrame && m_pattern.CopyLastFrame(out, bytes);
  }
  BOOL ShowFormatDialog(QWidget* owner) override {
    ++m_state->formatDialogs;
    return m_pattern.ShowFormatDialog(owner);
  }
  BOOL ShowSourceDialog(QWidget* owner) override {
    ++m_state->sourceDialogs;
    return m_pattern.ShowSourceDialog(owner);
  }

 private:
  std::shared_ptr<DriverState> m_state;
  cameras::pattern::PatternDriver m_pattern;
  std::int64_t m_now = 0;
};

}  // namespace capture_test
