// The File > Device popup as it would open now, read through the main frame's command routing.
#pragma once

#include "platform/framework/framework.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace capture_test {

// One item of the popup: its text, command id, and whether it is enabled and checked;
// separators are "-" with id 0.
struct ShownItem {
  std::string text;
  UINT id = 0;
  bool enabled = false;
  bool checked = false;
  friend bool operator==(const ShownItem&, const ShownItem&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownItem& s) {
  return os << "{" << s.text << ", " << s.id << (s.enabled ? ", enabled" : ", greyed")
            << (s.checked ? ", checked}" : "}");
}

// `items` as shown, each item's state asked the way the menu does; a submenu is its text with
// id 0, its items left off.
inline std::vector<ShownItem> Shown(CFrameWnd* frame, const std::vector<platform::framework::MenuItemResource>& items) {
  std::vector<ShownItem> shown;
  for (const auto& item : items) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      shown.push_back({"-", 0, false, false});
      continue;
    }
    if ((item.flags & MF_POPUP) != 0) {
      shown.push_back({item.text, 0, true, false});
      continue;
    }
    int checked = 0;
    const bool enabled = frame->IsCommandEnabled(item.id, &checked) != FALSE;
    shown.push_back({item.text, item.id, enabled, checked != 0});
  }
  return shown;
}

inline std::vector<platform::framework::MenuItemResource> FillDevicePopup(CFrameWnd* frame) {
  std::vector<platform::framework::MenuItemResource> items;
  if (!frame->OnFillPopup(ID_CAPTURE_DEVICE_MENU, items)) ADD_FAILURE() << "the Device popup was not filled";
  return items;
}

// Fills the popup as opening it does and asks each item's state the way the menu does:
// every item.
inline std::vector<ShownItem> OpenWholeDevicePopup(CFrameWnd* frame) { return Shown(frame, FillDevicePopup(frame)); }

inline constexpr const char* kRemoveNetworkCameraMenu = "&Remove Network Camera";

// The items of the Remove Network Camera submenu (the popup's last item once a network camera
// was added); none when the popup has no such submenu.
inline std::vector<ShownItem> OpenRemoveNetworkCameraPopup(CFrameWnd* frame) {
  const std::vector<platform::framework::MenuItemResource> items = FillDevicePopup(frame);
  if (items.empty() || (items.back().flags & MF_POPUP) == 0 || items.back().text != kRemoveNetworkCameraMenu) return {};
  return Shown(frame, items.back().items);
}

// The popup's items up to the test pattern: the cameras, sources and the pattern. The two
// items every popup ends with, a separator and an enabled "Add Network Camera...", are checked
// and left off, and so is the Remove Network Camera submenu after them when there is one. Adds
// a test failure when the frame does not fill the popup or its end differs.
inline std::vector<ShownItem> OpenDevicePopup(CFrameWnd* frame) {
  std::vector<ShownItem> shown = OpenWholeDevicePopup(frame);
  if (!shown.empty() && shown.back() == ShownItem{kRemoveNetworkCameraMenu, 0, true, false}) shown.pop_back();
  const std::vector<ShownItem> tail = {{"-", 0, false, false},
                                       {"Add &Network Camera...", ID_CAPTURE_ADD_NETWORK_CAMERA, true, false}};
  if (shown.size() < tail.size() || !std::equal(tail.begin(), tail.end(), shown.end() - 2)) {
    ADD_FAILURE() << "the Device popup does not end with a separator and Add Network Camera...";
    return shown;
  }
  shown.resize(shown.size() - tail.size());
  return shown;
}

// The texts of the items, in order.
inline std::vector<std::string> Texts(const std::vector<ShownItem>& shown) {
  std::vector<std::string> out;
  for (const ShownItem& s : shown) out.push_back(s.text);
  return out;
}

}  // namespace capture_test
