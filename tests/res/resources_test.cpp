// The program's resource set compared entry by entry with what the program must carry: menu 128
// (every popup, item, id, flag and the order), accelerators 128, the program's own string-table
// entries, and dialog 100. Ids and keys are written out as numbers here, so that a wrong
// constant in res/resource.h can not cancel out.
#include "res/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using platform::framework::ResourceSet;

const ResourceSet& Res() { return tavrel::res::ProgramResources(); }

// One menu entry in reading order: its nesting depth (1 for the menu bar's popups), its kind, its
// text and its command id.
enum class Kind { Popup, Item, GreyedItem, Separator };
struct MenuLine {
  int depth;
  Kind kind;
  std::string text;
  UINT id;
  friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

std::ostream& operator<<(std::ostream& os, const MenuLine& l) {
  static const char* const kinds[] = {"popup", "item", "greyed item", "separator"};
  return os << std::string(static_cast<std::size_t>(2 * l.depth), ' ') << kinds[static_cast<int>(l.kind)] << " \""
            << l.text << "\" " << l.id;
}

void Flatten(const std::vector<platform::framework::MenuItemResource>& items, int depth, std::vector<MenuLine>& out) {
  for (const auto& item : items) {
    Kind kind = Kind::Item;
    if (item.flags & MF_POPUP) {
      kind = Kind::Popup;
    } else if (item.flags & MF_SEPARATOR) {
      kind = Kind::Separator;
    } else if (item.flags & MF_GRAYED) {
      kind = Kind::GreyedItem;
    }
    // Only the flags named here are allowed: anything else would change how the item behaves.
    EXPECT_EQ(item.flags & ~(MF_POPUP | MF_SEPARATOR | MF_GRAYED), 0u) << item.text;
    out.push_back({depth, kind, kind == Kind::Separator ? "" : item.text, item.id});
    if (kind == Kind::Popup) {
      Flatten(item.items, depth + 1, out);
    } else {
      EXPECT_TRUE(item.items.empty()) << item.text << " has sub-items but is no popup";
    }
  }
}

TEST(ProgramResources, MainMenuHasExactlyTheItemsInOrder) {
  const std::vector<MenuLine> expected = {
      {1, Kind::Popup, "&File", 0},
      {2, Kind::Item, "Save &As...", 57604},
      {2, Kind::Separator, "", 0},
      {2, Kind::Item, "Format...", 32772},
      {2, Kind::Item, "Source...", 32773},
      {2, Kind::Popup, "&Device", 32790},  // filled with the devices each time it opens
      {2, Kind::Separator, "", 0},
      {2, Kind::GreyedItem, "Recent File", 57616},
      {2, Kind::Separator, "", 0},
      {2, Kind::Item, "E&xit", 57665},
      {1, Kind::Popup, "&Edit", 0},
      {2, Kind::Item, "&Copy\tCtrl+C", 57634},
      {1, Kind::Popup, "&View", 0},
      {2, Kind::Popup, "Image &Processor", 0},
      {3, Kind::Item, "Pause", 32776},
      {3, Kind::Item, "Viewer", 32771},
      {3, Kind::Item, "Simple edge detector", 32774},
      {3, Kind::Item, "Simple motion detector", 32775},
      {3, Kind::Item, "Get Pixel Data", 32778},
      {2, Kind::Item, "Initialize Window", 32780},
      {2, Kind::Separator, "", 0},
      {2, Kind::Item, "Statistics...", 32781},    // the Statistics window
      {2, Kind::Item, "Test Formats...", 32782},  // the Test Formats window, last in View
      {1, Kind::Popup, "&Help", 0},
      {2, Kind::Item, "&About TavrelTest...", 57664},
  };
  ASSERT_EQ(Res().menus.size(), 1u);
  EXPECT_EQ(Res().menus[0].id, 128u);
  std::vector<MenuLine> actual;
  Flatten(Res().menus[0].items, 1, actual);
  EXPECT_EQ(actual, expected);
}

TEST(ProgramResources, AcceleratorsAreExactlyTheTable) {
  constexpr BYTE kVirt = 0x01, kShift = 0x04, kCtrl = 0x08, kAlt = 0x10;
  using Entry = std::tuple<int, int, int>;  // flags, virtual key, command
  const std::vector<Entry> expected = {
      {kVirt | kCtrl, 'N', 57600},   {kVirt | kCtrl, 'O', 57601}, {kVirt | kCtrl, 'S', 57603},
      {kVirt | kCtrl, 'Z', 57643},   {kVirt | kCtrl, 'X', 57635}, {kVirt | kCtrl, 'C', 57634},
      {kVirt | kCtrl, 'V', 57637},   {kVirt | kAlt, 0x08, 57643},  // Alt+Backspace
      {kVirt | kShift, 0x2E, 57635},                               // Shift+Delete
      {kVirt | kCtrl, 0x2D, 57634},                                // Ctrl+Insert
      {kVirt | kShift, 0x2D, 57637},                               // Shift+Insert
      {kVirt, 0x75, 57680},                                        // F6
      {kVirt | kShift, 0x75, 57681},                               // Shift+F6
  };
  ASSERT_EQ(Res().accelerators.size(), 1u);
  EXPECT_EQ(Res().accelerators[0].id, 128u);
  std::vector<Entry> actual;
  for (const auto& a : Res().accelerators[0].entries) actual.emplace_back(a.flags, a.key, a.command);
  // The order of a table does not matter to the keys; each key appears once.
  std::vector<Entry> sortedActual = actual, sortedExpected = expected;
  std::sort(sortedActual.begin(), sortedActual.end());
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sortedActual, sortedExpected);
}

TEST(ProgramResources, ProgramsOwnStringsHaveTheirTexts) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {
      {128, "TavrelTest\n\nKelvra\n\n\nTavrelTest.Document\nKelvra Document"},
      {32771, "No processing - view only\nViewer"},
      {32774, "Image Filtering\nFilter"},
      {32775, "Motion detector\nMotion detector"},
      {32778, "Get Pixel Data"},
      {32779, "Initialize new window for openGL"},
      {32781, "Frame statistics of the capture device\nStatistics"},
      {32791, "Add an RTSP or HTTP camera to the Device menu\nAdd Network Camera"},
      {32782, "Measure every format, size and rate of the capture device\nTest Formats"},
      {57344, "TavrelTest"},
  };
  std::multiset<UINT> ids;
  for (const auto& s : Res().strings) ids.insert(s.id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(ids.count(c.id), 1u) << "missing or given twice";
    const auto it =
        std::find_if(Res().strings.begin(), Res().strings.end(), [&](const auto& s) { return s.id == c.id; });
    EXPECT_EQ(it->text, c.text);
  }
  // "Initialize Window" has no prompt, and the other items of the program's own range none but
  // those above.
  for (UINT id = 32768; id < 33024; ++id) {
    const bool own = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.id == id; });
    if (!own) {
      EXPECT_EQ(ids.count(id), 0u) << "unexpected string " << id;
    }
  }
  // The framework's standard prompts and indicator texts are all there, once each.
  std::vector<std::pair<UINT, UINT>> standard = {{57345, 57345}, {57600, 57604}, {57616, 57637}, {57640, 57644},
                                                 {57653, 57653}, {57664, 57665}, {57680, 57681}, {59136, 59141},
                                                 {59392, 59393}, {61184, 61190}, {61202, 61203}};
  for (const auto& [first, last] : standard) {
    for (UINT id = first; id <= last; ++id) EXPECT_EQ(ids.count(id), 1u) << "standard string " << id;
  }
}

TEST(ProgramResources, AboutDialogIsTemplateHundred) {
  ASSERT_EQ(Res().dialogs.size(), 1u);
  const platform::framework::DialogTemplate& d = Res().dialogs[0];
  EXPECT_EQ(d.id, 100u);
  EXPECT_EQ(d.caption, "About TavrelTest");
  EXPECT_EQ(d.cx, 235);
  EXPECT_EQ(d.cy, 55);
  // A modal frame with a caption and a system menu.
  constexpr DWORD kModalFrame = 0x80, kCaption = 0x00C00000, kSysMenu = 0x00080000;
  EXPECT_EQ(d.style & (kModalFrame | kCaption | kSysMenu), kModalFrame | kCaption | kSysMenu);
  EXPECT_EQ(d.fontFace, "MS Sans Serif");
  EXPECT_EQ(d.pointSize, 8);

  using platform::framework::ControlKind;
  struct Control {
    ControlKind kind;
    const char* text;  // null: any text (the second line is the program's own)
    int x, y, cx, cy;
  };
  const Control expected[] = {
      {ControlKind::Icon, "", 11, 17, 20, 20},
      {ControlKind::Static, "TavrelTest Version 1.0", 40, 10, 119, 8},
      {ControlKind::Static, nullptr, 40, 25, 119, 8},
      {ControlKind::DefPushButton, "OK", 178, 7, 50, 14},
  };
  ASSERT_EQ(d.controls.size(), std::size(expected));
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = d.controls[i];
    EXPECT_EQ(c.kind, expected[i].kind);
    if (expected[i].text != nullptr) {
      EXPECT_EQ(c.text, expected[i].text);
    }
    EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy), std::tie(expected[i].x, expected[i].y, expected[i].cx, expected[i].cy));
  }
  EXPECT_EQ(d.controls[0].iconId, 128u);  // the application icon
  EXPECT_EQ(d.controls[3].id, 1u);        // OK
  // The second line names the copyright holder and the licence (LICENSE at the top of the tree).
  const std::string& second = d.controls[2].text;
  EXPECT_NE(second.find("the TavrelTest authors"), std::string::npos) << second;
  EXPECT_NE(second.find("MIT"), std::string::npos) << second;
}

// Two icons, 128 (the application) and 129 (the document), each with two pictures: 48 and then
// 16 pixels square, as their PNG headers say (width and height at bytes 16 and 20, big-endian).
TEST(ProgramResources, IconsAreTheApplicationsAndTheDocumentsInTwoSizes) {
  const auto be32 = [](const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  const std::tuple<UINT, std::uint32_t> expected[] = {{128, 48}, {128, 16}, {129, 48}, {129, 16}};
  ASSERT_EQ(Res().icons.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto& icon = Res().icons[i];
    EXPECT_EQ(icon.id, std::get<0>(expected[i]));
    ASSERT_GE(icon.pngSize, 24u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.png) + 1, 3), "PNG");
    EXPECT_EQ(be32(icon.png + 16), std::get<1>(expected[i]));
    EXPECT_EQ(be32(icon.png + 20), std::get<1>(expected[i]));
  }
}

}  // namespace
