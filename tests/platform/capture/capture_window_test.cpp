// The capture-window service, driven by its messages the way a program drives it.
#include "platform/capture/capture_window.h"

#include "cameras/pattern/pattern_driver.h"
#include "tests/support/capture_fixture.h"
#include "tests/support/pixel_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using capture_test::CaptureFixture;

// What the frame callback saw.
struct Seen {
  int calls = 0;
  HWND hwnd = nullptr;
  // A copy, so the tests can check pixels after the grab has returned.
  std::vector<BYTE> frame;
  DWORD bytesUsed = 0;
  DWORD flags = 0;
  // Starts at -1, which is neither TRUE nor FALSE, so a callback that never ran can't pass for a
  // refused grab.
  LRESULT nestedGrab = -1;
  // Set by a test before it grabs; RecordFrame then disconnects while the grab is still running.
  bool disconnectInside = false;
};
// Global because the callback is a plain function that receives just the window and the frame
// header, so it has no other way to reach the running test.
Seen g_seen;

// The frame is copied before any message is sent, as the disconnect may end the driver's hold on
// it. The nested grab comes before the disconnect: after it, the grab would be refused for want of
// a driver and would prove nothing about nesting.
LRESULT RecordFrame(HWND hwnd, VIDEOHDR* hdr) {
  ++g_seen.calls;
  g_seen.hwnd = hwnd;
  g_seen.bytesUsed = hdr->dwBytesUsed;
  g_seen.flags = hdr->dwFlags;
  g_seen.frame.assign(hdr->lpData, hdr->lpData + hdr->dwBytesUsed);
  g_seen.nestedGrab = SendMessage(hwnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
  if (g_seen.disconnectInside) SendMessage(hwnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  return 0;
}

// Adds one capture window under the fixture's parent. No driver is connected yet, so each test
// connects for itself and can also check the unconnected state.
class CaptureWindowTest : public CaptureFixture {
 protected:
  void SetUp() override {
    // Must come first, since the capture window is created as a child of the parent set up there.
    CaptureFixture::SetUp();
    // The record outlives a single test, so counts and the disconnect switch left by an earlier
    // one are cleared here.
    g_seen = Seen{};
    hwnd = capCreateCaptureWindowA("test capture", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFF);
    ASSERT_NE(hwnd, nullptr);
  }

  // Asks for the size with a null buffer, then fetches that many bytes. Besides returning the
  // block it has an effect the tests rely on: grabs are refused until the program has read the
  // current format. Without a readable format the size is 0 and the result is empty.
  std::vector<BYTE> ReadFormat() {
    const LRESULT size = SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0);
    // A negative answer is turned into 0 first, as the cast would make it an enormous size.
    std::vector<BYTE> f(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(
          SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(f.data())),
          size);
    }
    return f;
  }

  // The callback runs inside this call, so g_seen is up to date as soon as it returns.
  LRESULT Grab() { return SendMessage(hwnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0); }

  HWND hwnd = nullptr;
};

TEST_F(CaptureWindowTest, MessagesWithoutADriverAnswerNothing) {
  BYTE buffer[64] = {};
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(Grab(), FALSE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_SET_PREVIEW, FALSE, 0), FALSE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DLG_VIDEOFORMAT, 0, 0), FALSE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DLG_VIDEOSOURCE, 0, 0), FALSE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_DISCONNECT, 0, 0), FALSE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 1, 0), FALSE) << "the factory has no driver 1";
  EXPECT_EQ(platform::capture::ConnectedDriverForTesting(hwnd), nullptr);
}

TEST_F(CaptureWindowTest, FormatSizeQueryAndCopies) {
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_SET_PREVIEW, FALSE, 0), TRUE);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0), 40);
  BYTE big[100];
  // The filler makes a write beyond the 40-byte header visible at big[40].
  std::memset(big, 0xAB, sizeof big);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, sizeof big, reinterpret_cast<LPARAM>(big)), 40);
  EXPECT_EQ(big[40], 0xAB) << "nothing written past the format block";
  BITMAPINFOHEADER h;
  std::memcpy(&h, big, sizeof h);
  EXPECT_EQ(h.biWidth, 160);
  EXPECT_EQ(h.biHeight, 120);
  EXPECT_EQ(h.biBitCount, 24);
  BYTE small[16];
  std::memset(small, 0, sizeof small);
  // A buffer shorter than the header gets just its first 12 bytes (biSize, biWidth, biHeight), and
  // the answer is the number copied. Byte 12 would begin biPlanes, which is 1 in a valid header,
  // so a write too far would show in small[12].
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 12, reinterpret_cast<LPARAM>(small)), 12);
  EXPECT_EQ(std::memcmp(small, big, 12), 0);
  EXPECT_EQ(small[12], 0);
}

TEST_F(CaptureWindowTest, GrabRunsTheCallbackInsideWithOneWholeFrame) {
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordFrame)), TRUE);
  EXPECT_EQ(Grab(), FALSE) << "the program has not read the format yet";
  EXPECT_EQ(g_seen.calls, 0);
  ReadFormat();
  ASSERT_EQ(Grab(), TRUE);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.hwnd, hwnd);
  // A 24-bit row of 160 pixels takes 480 bytes, already a multiple of 4, so no row padding adds to
  // the 57600.
  EXPECT_EQ(g_seen.bytesUsed, 160u * 120u * 3u);
  EXPECT_TRUE(g_seen.flags & VHDR_DONE);
  EXPECT_EQ(g_seen.nestedGrab, FALSE) << "no grab inside a grab";
  // The picture is the pattern's: the white bar at the left, the ramp's last pixel at the bottom right.
  EXPECT_EQ(capture_test::PixelAt(g_seen.frame.data(), 160, 120, 24, 10, 88), (capture_test::Rgb{255, 255, 255}));
  EXPECT_EQ(capture_test::PixelAt(g_seen.frame.data(), 160, 120, 24, 159, 119), (capture_test::Rgb{255, 255, 255}));

  // A null callback removes the one set before.
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, 0), TRUE);
  EXPECT_EQ(Grab(), TRUE) << "a frame was had, nobody was told";
  EXPECT_EQ(g_seen.calls, 1);
  // Four grabs were asked for, counting the nested one; just the two that answered TRUE reached
  // the driver.
  EXPECT_EQ(state->grabs, 2) << "the grab before the format was read never reached the driver";
}

TEST_F(CaptureWindowTest, FramesOfAFormatTheProgramHasNotReadAreDropped) {
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordFrame)), TRUE);
  ReadFormat();
  ASSERT_EQ(Grab(), TRUE);
  // The driver changes its format behind the program's back.
  cameras::pattern::PatternSettings bigger = state->pattern->Settings();
  bigger.format = {640, 480, 32};
  state->pattern->SetSettings(bigger);
  EXPECT_EQ(Grab(), FALSE);
  // Asked twice to show that the refusal lasts until the format is read again, not for one frame
  // only.
  EXPECT_EQ(Grab(), FALSE);
  EXPECT_EQ(g_seen.calls, 1);
  const std::vector<BYTE> f = ReadFormat();
  ASSERT_EQ(Grab(), TRUE);
  EXPECT_EQ(g_seen.calls, 2);
  EXPECT_EQ(g_seen.bytesUsed, 640u * 480u * 4u);

  // Short frames never reach the callback.
  state->shortBy = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Grab(), FALSE);
  EXPECT_EQ(Grab(), FALSE);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_seen.calls, 2);
  EXPECT_NE(err.find("short frame"), std::string::npos);
  // First and last occurrence at the same place means the message appears once, although two grabs
  // came up short.
  EXPECT_EQ(err.find("short frame"), err.rfind("short frame")) << "said once: " << err;
  state->shortBy = 0;
  EXPECT_EQ(Grab(), TRUE);
}

TEST_F(CaptureWindowTest, ConnectionEndsSafelyFromInsideTheCallbackAndOnDestroy) {
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordFrame)), TRUE);
  ReadFormat();
  g_seen.disconnectInside = true;
  // TRUE although the connection ended inside: the frame had already been delivered when the
  // callback disconnected.
  EXPECT_EQ(Grab(), TRUE);
  EXPECT_FALSE(state->alive) << "the driver is closed once its grab has returned";
  EXPECT_EQ(state->disconnects, 1);
  EXPECT_EQ(Grab(), FALSE);

  // Connecting again, twice: the first connection is closed before the second.
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  EXPECT_EQ(state->connects, 3);
  // One disconnect came from inside the callback, the other from the second of the two connects
  // replacing the first.
  EXPECT_EQ(state->disconnects, 2);
  EXPECT_TRUE(state->connected);
  // Compared as a difference, so other capture windows that may exist don't matter.
  const std::size_t windows = platform::capture::CaptureWindowCountForTesting();
  // Destroying the parent takes the capture window with it, and that must close the driver too.
  DestroyWindow(parent);
  EXPECT_FALSE(state->connected);
  EXPECT_FALSE(state->alive);
  EXPECT_EQ(platform::capture::CaptureWindowCountForTesting(), windows - 1);
}

// The source is told of every connection of driver 0 and of its end: a failed connect, a
// disconnect (at once, even from inside a grab), a connect over a connection and the window's
// destruction. Without a source nothing connects.
TEST_F(CaptureWindowTest, TheSourceIsToldOfEachConnectionAndItsEnd) {
  state->connectFails = true;
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), FALSE);
  EXPECT_EQ(source->connects, 0);
  // A failed connect counts as an end without a beginning, so from here on the disconnect count
  // runs ahead of the completed connections.
  EXPECT_EQ(source->disconnects, 1);
  state->connectFails = false;
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  EXPECT_EQ(source->connects, 1);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordFrame)), TRUE);
  ReadFormat();
  g_seen.disconnectInside = true;
  EXPECT_EQ(Grab(), TRUE);
  EXPECT_EQ(source->disconnects, 2);
  g_seen.disconnectInside = false;
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  EXPECT_EQ(source->connects, 3);
  // The failed connect, the disconnect inside the grab and the replaced connection make three; the
  // window's destruction below adds the fourth.
  EXPECT_EQ(source->disconnects, 3);
  DestroyWindow(parent);
  EXPECT_EQ(source->disconnects, 4);

  // The old capture window went with its parent, so both are made anew.
  parent = CreateParent();
  hwnd = capCreateCaptureWindowA("test capture", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFF);
  platform::capture::SetDriverSource(nullptr);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), FALSE);
  // The driver's own count includes the failed attempt, hence 4 against the source's 3; the
  // connect without a source leaves it unchanged.
  EXPECT_EQ(state->connects, 4) << "no driver without a source";
}

TEST_F(CaptureWindowTest, BadDriversGiveFalseOrZero) {
  state->connectFails = true;
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), FALSE);
  EXPECT_FALSE(state->alive);
  state->connectFails = false;
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  ReadFormat();
  state->grabFails = true;
  EXPECT_EQ(Grab(), FALSE);
  state->grabFails = false;
  // A failed grab doesn't end the connection: the next one works without a new connect or another
  // format read.
  EXPECT_EQ(Grab(), TRUE);
  state->formatUnreadable = true;
  BYTE block[40];
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, sizeof block, reinterpret_cast<LPARAM>(block)), 0);
  // The format was read earlier, yet that is not enough once the driver can no longer report it.
  EXPECT_EQ(Grab(), FALSE);
}

TEST_F(CaptureWindowTest, DialogsReportAcceptance) {
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
  // The answer is arranged before the message is sent, because the message returns only after the
  // dialog has been answered. The last argument chooses between cancelling and accepting; a cancel
  // must leave the settings at 160 x 120 x 24.
  AnswerFormatDialog("320 x 240", "32 bits", false);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DLG_VIDEOFORMAT, 0, 0), FALSE);
  EXPECT_EQ(state->pattern->Settings().format, (cameras::pattern::PatternFormat{160, 120, 24}));
  AnswerFormatDialog("320 x 240", "32 bits", true);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DLG_VIDEOFORMAT, 0, 0), TRUE);
  EXPECT_EQ(state->pattern->Settings().format, (cameras::pattern::PatternFormat{320, 240, 32}));

  std::vector<std::string> items;
  // The script stands in for the user: it changes the form and returns true to accept. The items
  // are copied out for checking after the dialog has ended.
  capture_test::ScriptPatternSourceDialog([&](cameras::pattern::PatternSourceModel& form) {
    items = form.PatternItems();
    EXPECT_EQ(form.Brightness(), 100);
    // Counted from zero, so 2 picks "Solid grey", the third item.
    form.SetPatternIndex(2);
    form.SetBrightness(40);
    return true;
  });
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_DLG_VIDEOSOURCE, 0, 0), TRUE);
  EXPECT_EQ(items, (std::vector<std::string>{"Bars and square", "Gradient", "Solid grey"}));
  EXPECT_EQ(state->pattern->Settings().kind, cameras::pattern::PatternKind::SolidGrey);
  EXPECT_EQ(state->pattern->Settings().brightness, 40);
}

}  // namespace
