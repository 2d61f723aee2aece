// Toolkit input reaching window procedures: keys (through the key filter) and activation; a
// client-content widget that follows the client area.
#include "platform/window/qt_bridge.h"
#include "window_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

#include <ostream>
#include <string>

namespace ui_test {
namespace {

// Sends Qt key events, activation changes and resizes to real widgets, then checks the messages or
// geometry that result on the window side. A key press is translated to a virtual key, offered to
// the key filter and sent to the window procedure if the filter does not take it. The filter is
// global, so the test that installs one also removes it.
struct KeyCase {
  const char* name;
  int qtKey;
  // Checked in both directions: the Qt key must arrive as this code, and QtKeyFromVirtualKey must
  // turn the code back into the same Qt key.
  WPARAM vk;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMessages : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMessages, ArriveAsVirtualKeysAtTheFocusedWindow) {
  const KeyCase& c = GetParam();
  HWND top = TopLevel();
  HWND child = Child(top, WS_VISIBLE, 0, 0, 30, 30);
  ShowWindow(top, SW_SHOW);
  QWidget* widget = platform::window::WidgetForWindow(child);
  // Drops what creation and showing logged, leaving the two key events to be counted.
  Log().clear();
  QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, c.qtKey, Qt::NoModifier);
  // sendEvent delivers before it returns, so the messages can be read without pumping the event
  // loop.
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
  const auto down = MessagesTo(child, WM_KEYDOWN);
  const auto up = MessagesTo(child, WM_KEYUP);
  ASSERT_EQ(down.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(down[0].wParam, c.vk);
  EXPECT_EQ(up[0].wParam, c.vk);
  EXPECT_EQ(down[0].lParam & 0xFFFF, 1);             // repeat count
  EXPECT_NE(up[0].lParam & (LPARAM{1} << 31), 0);    // transition state of a release
  EXPECT_TRUE(MessagesTo(top, WM_KEYDOWN).empty());  // the parent does not see it too
  EXPECT_EQ(platform::window::QtKeyFromVirtualKey(static_cast<WORD>(c.vk)), c.qtKey);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMessages,
                         ::testing::Values(KeyCase{"Letter", Qt::Key_C, 'C'}, KeyCase{"Digit", Qt::Key_7, '7'},
                                           KeyCase{"F6", Qt::Key_F6, VK_F6},
                                           KeyCase{"Insert", Qt::Key_Insert, VK_INSERT},
                                           KeyCase{"Delete", Qt::Key_Delete, VK_DELETE},
                                           KeyCase{"Backspace", Qt::Key_Backspace, VK_BACK}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowTest, KeyFilterSeesKeysFirstAndCanConsumeThem) {
  HWND top = TopLevel();
  ShowWindow(top, SW_SHOW);
  std::vector<platform::window::KeyMessage> seen;
  platform::window::SetKeyMessageFilter([&](const platform::window::KeyMessage& k) {
    seen.push_back(k);
    // Returning true consumes the key. Both presses of C reach the filter, but just the one with
    // Control is taken.
    return k.control && k.virtualKey == 'C';  // an accelerator
  });
  QWidget* widget = platform::window::WidgetForWindow(top);
  QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QKeyEvent plainC(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier);
  QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &ctrlC);
  QCoreApplication::sendEvent(widget, &plainC);
  QCoreApplication::sendEvent(widget, &unknown);  // no virtual key: neither filtered nor sent
  // Removed before the ASSERT can end the test, since the filter refers to the local vector.
  platform::window::SetKeyMessageFilter(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, top);
  EXPECT_EQ(seen[0].message, WM_KEYDOWN);
  EXPECT_TRUE(seen[0].control);
  EXPECT_FALSE(seen[1].control);
  const auto down = MessagesTo(top, WM_KEYDOWN);
  ASSERT_EQ(down.size(), 1u);  // only the one the filter let through
  EXPECT_EQ(down[0].wParam, static_cast<WPARAM>('C'));
}

TEST_F(WindowTest, ActivationArrivesAsWmActivate) {
  HWND first = TopLevel();
  HWND second = TopLevel();
  ShowWindow(first, SW_SHOW);
  ShowWindow(second, SW_SHOW);
  SetForegroundWindow(first);
  ASSERT_TRUE(PumpUntil([&] {
    const auto a = MessagesTo(first, WM_ACTIVATE);
    // The most recent message counts, as showing the two windows may already have logged others.
    // The low word holds the activation state.
    return !a.empty() && LOWORD(static_cast<LPARAM>(a.back().wParam)) == WA_ACTIVE;
  }));
  SetForegroundWindow(second);
  ASSERT_TRUE(PumpUntil([&] {
    const auto a = MessagesTo(first, WM_ACTIVATE);
    // back() needs no check for emptiness here: the first wait found a message for this window,
    // and the log has not been cleared since.
    return LOWORD(static_cast<LPARAM>(a.back().wParam)) == WA_INACTIVE;
  }));
  EXPECT_EQ(platform::window::ActiveModalParent(), platform::window::WidgetForWindow(second));
}

TEST_F(WindowTest, ClientContentCoversTheClientAreaAsItChanges) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, WS_EX_CLIENTEDGE);
  auto* content = new QWidget;
  platform::window::SetClientContent(top, content);
  EXPECT_EQ(platform::window::ClientContent(top), content);
  EXPECT_EQ(content->parentWidget(), platform::window::WidgetForWindow(top));
  // The client edge takes 2 pixels on each side: 200 - 4 = 196 and 100 - 4 = 96.
  EXPECT_EQ(content->geometry(), QRect(2, 2, 196, 96));
  platform::window::SetWindowMenuBar(top, new QMenuBar);
  const int menu = platform::window::MenuBarHeight();
  // The menu bar pushes the content down and shortens it by the same amount. With a bar of 20
  // pixels the rectangle would be (2, 22, 196, 76).
  EXPECT_EQ(content->geometry(), QRect(2, menu + 2, 196, 96 - menu));
  SetWindowPos(top, nullptr, 0, 0, 300, 250, SWP_NOMOVE | SWP_NOZORDER);
  // The edge and the bar stay the same size and the content takes the rest: 300 - 4 = 296 wide,
  // 250 - 4 = 246 less the bar high.
  EXPECT_EQ(content->geometry(), QRect(2, menu + 2, 296, 246 - menu));
  EXPECT_EQ(platform::window::WindowForWidget(content), top);
}

}  // namespace
}  // namespace ui_test
