// Message boxes (the test hook, and real boxes closed by the test) and the clipboard.
#include "frame/packed_frame.h"
#include "platform/gdi/global_memory.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace ui_test {
namespace {

// Tests the two ways a message box gets answered, by a hook or by a real Qt dialog, and follows a
// CF_DIB block from GlobalAlloc through SetClipboardData to the image Qt offers. A real box keeps
// MessageBox from returning, so a repeating timer reads and closes it while the call is still
// running. The hook is global state, so the tests that want a real box clear it first. The
// clipboard tests derive the block and the expected pixels from the same formulas, and count
// global blocks to see who owns them.
TEST(MessageBoxHook, RecordsEachBoxAndAnswersWithoutShowingIt) {
  std::vector<platform::window::MessageBoxCall> calls;
  platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
    calls.push_back(call);
    // The call was pushed before the size is read, so the first box gets IDOK and the second IDNO.
    return calls.size() == 1 ? IDOK : IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "Sure?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Removed ahead of the ASSERT, which can leave the test early: the hook refers to the local
  // vector.
  platform::window::SetMessageBoxHook(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].owner, nullptr);
  EXPECT_EQ(calls[0].text, "Window Creation Error.");
  EXPECT_EQ(calls[0].caption, "ERROR");
  EXPECT_EQ(calls[0].type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(calls[1].type, MB_YESNO | MB_ICONQUESTION);
}

struct BoxCase {
  const char* name;
  UINT type;
  QMessageBox::Icon icon;
  QMessageBox::StandardButton press;
  int answer;
};
// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the struct's raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class RealMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RealMessageBox, ShowsCaptionTextIconAndAnswersTheButtonPressed) {
  const BoxCase& c = GetParam();
  platform::window::SetMessageBoxHook(nullptr);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool pressed = false;
  // Created before the blocking MessageBox call, since nothing after that call runs until the box
  // is closed.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire before the box is up; it repeats, so the next tick 5 ms later looks
    // again.
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    // A box without the wanted button is closed instead, so the test fails on pressed rather than
    // waiting forever.
    if (QAbstractButton* b = box->button(c.press)) {
      b->click();
      pressed = true;
    } else {
      box->close();
    }
    // The timer is still running this slot, so its deletion is left to the event loop.
    poll->deleteLater();
  });
  poll->start(5);
  EXPECT_EQ(MessageBox(nullptr, "Something happened.", "SHUTDOWN ERROR", c.type), c.answer);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(title.toStdString(), "SHUTDOWN ERROR");
  EXPECT_EQ(text.toStdString(), "Something happened.");
  EXPECT_EQ(icon, c.icon);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RealMessageBox,
    ::testing::Values(
        BoxCase{"OkExclamation", MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        BoxCase{"OkInformation", MB_OK | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK},
        BoxCase{"OkCancelHand", MB_OKCANCEL | MB_ICONHAND, QMessageBox::Critical, QMessageBox::Cancel, IDCANCEL},
        BoxCase{"YesNoQuestion", MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO}),
    [](const auto& p) { return std::string(p.param.name); });

// A packed DIB in a movable, shareable block, as the snapshot command makes it.
struct DibCase {
  const char* name;
  int bits;
  // True stores the picture's top row first, which the header marks by a negative height.
  bool topDown;
};
void PrintTo(const DibCase& c, std::ostream* os) { *os << c.name; }

std::vector<BYTE> MakeDib(const DibCase& c, int width, int height) {
  // Rows are rounded up to whole 32-bit units. For 3 pixels, 24 bits give (72 + 31) / 32 = 3
  // units, so 12 bytes with 3 of padding; 8 bits give 1 unit, so 4 bytes with 1 of padding.
  const int stride = ((width * c.bits + 31) / 32) * 4;
  // Formats above 8 bits have no colour table. At 8 bits it has 256 entries of 4 bytes, so the
  // rows start 1024 bytes after the header.
  const int colours = c.bits <= 8 ? (1 << c.bits) : 0;
  BITMAPINFOHEADER h = MakeRgbHeader(width, c.topDown ? -height : height, static_cast<WORD>(c.bits));
  const std::size_t tableAt = sizeof h;
  const std::size_t rowsAt = tableAt + static_cast<std::size_t>(colours) * 4;
  // 0xEE: junk in the row padding. Never shorter than the header, so that GCC at -O3 can see the
  // block is not empty.
  std::vector<BYTE> dib(std::max(rowsAt + static_cast<std::size_t>(stride) * height, sizeof h), 0xEE);
  std::copy_n(reinterpret_cast<const BYTE*>(&h), sizeof h, dib.begin());
  for (int i = 0; i < colours; ++i) {  // entry i: blue i, green 255 - i, red 3 * i
    const std::size_t at = tableAt + static_cast<std::size_t>(i) * 4;
    dib[at + 0] = static_cast<BYTE>(i);
    dib[at + 1] = static_cast<BYTE>(255 - i);
    // The cast wraps from entry 86 on (258 becomes 2), but the 3 x 2 picture uses no index above
    // 12, so Expected can do without it.
    dib[at + 2] = static_cast<BYTE>(3 * i);
    dib[at + 3] = 0;
  }
  for (int y = 0; y < height; ++y) {  // y: the picture's row from the top
    // Bottom-up storage reverses the rows: with height 2, picture row 0 goes to stored row 1.
    const std::size_t row = rowsAt + static_cast<std::size_t>(stride) * (c.topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      if (c.bits == 8) {
        dib[row + x] = static_cast<BYTE>(10 * y + x);
      } else {
        // At 32 bits the fourth byte of a pixel is not written and keeps the 0xEE fill, so
        // comparisons must leave it out.
        const std::size_t p = row + static_cast<std::size_t>(x) * (c.bits / 8);
        dib[p + 0] = static_cast<BYTE>(20 * x);       // blue
        dib[p + 1] = static_cast<BYTE>(40 * y);       // green
        dib[p + 2] = static_cast<BYTE>(200 - x - y);  // red
      }
    }
  }
  return dib;
}

// Mirrors MakeDib's formulas and must change with them. Pixel (2, 1) has index 12 at 8 bits, hence
// red 36, green 243, blue 12; in the direct formats it is red 197, green 40, blue 40.
QRgb Expected(const DibCase& c, int x, int y) {
  if (c.bits == 8) {
    const int i = 10 * y + x;
    return qRgb(3 * i, 255 - i, i);
  }
  return qRgb(200 - x - y, 40 * y, 20 * x);
}

class ClipboardDib : public ::testing::TestWithParam<DibCase> {};

TEST_P(ClipboardDib, TakesOverTheBlockAndOffersThePicture) {
  const DibCase& c = GetParam();
  const int width = 3, height = 2;  // 3 pixels: rows need padding at 8 and 24 bits
  const std::vector<BYTE> dib = MakeDib(c, width, height);
  ASSERT_TRUE(OpenClipboard(nullptr));  // start from an empty clipboard
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  // Counted once the clipboard is empty, so a block left there earlier does not distort the
  // baseline.
  const SIZE_T blocksBefore = platform::gdi::GlobalBlockCountForTesting();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, dib.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), dib.data(), dib.size());
  GlobalUnlock(block);

  // The refused call must leave the block with the caller, because the same handle is offered
  // again below.
  EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // already open
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_EQ(SetClipboardData(CF_DIB, block), block);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());

  // Compares the whole block, junk padding included, so the bytes must be kept exactly as they
  // were handed over.
  EXPECT_EQ(platform::window::ClipboardDibForTesting(), dib);
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.width(), width);
  ASSERT_EQ(image.height(), height);
  // The mask drops alpha: qRgb sets it to 255, while the DIB's fourth byte is junk or absent.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, Expected(c, x, y) & 0xFFFFFF) << x << "," << y;

  // The clipboard owns the block until it is emptied again.
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocksBefore + 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  // Emptying the clipboard frees the block, so the test must not call GlobalFree on it.
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocksBefore);
  EXPECT_TRUE(platform::window::ClipboardDibForTesting().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ClipboardDib,
                         ::testing::Values(DibCase{"Bgr24BottomUp", 24, false}, DibCase{"Bgrx32TopDown", 32, true},
                                           DibCase{"Palette8BottomUp", 8, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Clipboard, RefusesABlockThatHoldsNoDibAndLeavesItWithTheCaller) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 100);
  ASSERT_NE(block, nullptr);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  ASSERT_NE(header, nullptr);
  std::memset(static_cast<void*>(header), 0, 100);
  header->biSize = 40;
  // A row takes 64 * 3 = 192 bytes, and 64 rows take 12288, against a block of 100 bytes.
  header->biWidth = 64;  // rows would need far more than the block holds
  header->biHeight = 64;
  header->biBitCount = 24;
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);
  EXPECT_EQ(SetClipboardData(2, block), nullptr);  // CF_BITMAP: not offered
  CloseClipboard();
  // GlobalFree returns null on success, which shows that neither refused call took the block.
  EXPECT_EQ(GlobalFree(block), nullptr);  // still the caller's to free
}

}  // namespace
}  // namespace ui_test

namespace ui_test {
namespace {

TEST_F(WindowTest, AnOwnedMessageBoxIsParentedToItsOwnerAndHoldsTheFocusItself) {
  platform::window::SetMessageBoxHook(nullptr);
  HWND top = TopLevel();
  ShowWindow(top, SW_SHOW);
  SetFocus(top);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == top; }));
  QWidget* parent = nullptr;
  // Starts as top, so the null expected at the end can come from nothing but the reading taken
  // inside the box.
  HWND focusInBox = top;
  auto* poll = new QTimer;
  const auto started = std::chrono::steady_clock::now();
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    QWidget* box = QApplication::activeModalWidget();
    // Once 3 seconds have passed, a box that has not gained the focus is closed anyway, so the
    // test ends instead of hanging.
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(3);
    QWidget* focus = QApplication::focusWidget();
    if (!box || ((!focus || focus->window() != box) && !late)) return;  // wait until the box has the focus
    parent = box->parentWidget();
    focusInBox = GetFocus();  // the box's button has the focus: none of our windows
    box->close();
    poll->deleteLater();
  });
  poll->start(5);
  EXPECT_EQ(MessageBox(top, "owned", "Box", MB_OK), IDOK);
  EXPECT_EQ(parent, platform::window::WidgetForWindow(top));
  EXPECT_EQ(focusInBox, nullptr);
}

}  // namespace
}  // namespace ui_test
