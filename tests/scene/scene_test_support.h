// Helpers of the scene tests: 24/32-bit packed frames laid out as the height field reads them,
// a recorder for message boxes, and a check that an opening left nothing behind.
#pragma once

#include "frame/packed_frame.h"
#include "frame/scene_link.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl_context.h"
#include "platform/window/window_service.h"
#include "scene/scene_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace scene_test {

// A packed frame: the 40-byte header, then rows of `bitCount` / 8 bytes per pixel, bottom row
// first. Rows are `width * bytes per pixel` apart with no padding, which is how the height
// field takes them, and the block ends right after the last row, so that a read past the frame
// is a read past the block (AddressSanitizer reports it).
class Frame {
 public:
  Frame(int width, int height, int bitCount = 24) : m_width(width), m_height(height), m_bytesPerPixel(bitCount / 8) {
    BITMAPINFOHEADER h = MakeRgbHeader(width, height, static_cast<WORD>(bitCount));
    h.biSizeImage = static_cast<DWORD>(width * height * m_bytesPerPixel);
    m_bytes.assign(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(m_bytes.data(), &h, sizeof(h));
  }
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(m_bytes.data()); }
  BYTE* at(int x, int row) {
    return m_bytes.data() + sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>((row * m_width + x) * m_bytesPerPixel);
  }
  void set(int x, int row, BYTE s0, BYTE s1, BYTE s2) {
    BYTE* p = at(x, row);
    p[0] = s0;
    p[1] = s1;
    p[2] = s2;
  }
  // Every pixel from f(x, row), which answers the three stored bytes.
  void fill(const std::function<std::vector<BYTE>(int, int)>& f) {
    for (int row = 0; row < m_height; ++row)
      for (int x = 0; x < m_width; ++x) {
        const std::vector<BYTE> s = f(x, row);
        set(x, row, s[0], s[1], s[2]);
      }
  }
  int width() const { return m_width; }
  int height() const { return m_height; }

 private:
  int m_width;
  int m_height;
  int m_bytesPerPixel;
  std::vector<BYTE> m_bytes;
};

// Records every message box instead of showing it (answering OK).
class BoxRecorder {
 public:
  BoxRecorder() {
    platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
      boxes.push_back(call);
      return IDOK;
    });
  }
  ~BoxRecorder() { platform::window::SetMessageBoxHook({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(b.text);
    return texts;
  }
  std::vector<platform::window::MessageBoxCall> boxes;
};

inline void ExpectErrorBox(const platform::window::MessageBoxCall& box, const std::string& text) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, "ERROR");
  EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(box.owner, nullptr);
}

inline void ExpectShutdownBox(const platform::window::MessageBoxCall& box, const std::string& text) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, "SHUTDOWN ERROR");
  EXPECT_EQ(box.type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(box.owner, nullptr);
}

// What exists before an opening, to compare with afterwards.
struct Leftovers {
  int dcs = platform::gdi::ObjectCountsForTesting().dcs;
  int contexts = platform::gl::ContextCountForTesting();
};

// After a failed opening: no handle is kept, no DC or context is left, nothing is current, and
// the class "OpenGL" is unregistered again (it could not be while a window of it existed), so
// that the next opening starts afresh.
inline void ExpectNothingLeft(const Leftovers& before) {
  EXPECT_EQ(g_hWnd, nullptr);
  EXPECT_EQ(g_hDC, nullptr);
  EXPECT_EQ(g_hRC, nullptr);
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().dcs, before.dcs);
  EXPECT_EQ(platform::gl::ContextCountForTesting(), before.contexts);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "OpenGL";
  EXPECT_NE(RegisterClass(&wc), 0) << "the class \"OpenGL\" is still registered";
  UnregisterClass("OpenGL", nullptr);
}

// Undoes the test hooks and the scene registration on every way out of a test.
struct HookReset {
  ~HookReset() {
    platform::gl::ClearFailingCallsForTesting();
    platform::gdi::ClearFailingCallsForTesting();
    platform::window::ClearFailingCallsForTesting();
    platform::window::FailNextWindowCreationForTesting(nullptr);
    RegisterSceneLink(nullptr);
  }
};

}  // namespace scene_test
