// Resource and command ids of the program's own menu items, strings, dialog and icons.
// The framework's standard ids (File, Edit, Help commands, application title) are in
// platform/framework/framework_ids.h.
#pragma once

#include "platform/base/win_types.h"

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDR_MAINFRAME = 128;       // menu, accelerators, document string, application icon
inline constexpr UINT IDR_TavrelTestTYPE = 129;  // document icon

inline constexpr UINT ID_PROC_VIEWER = 32771;
inline constexpr UINT ID_CAPTURE_FORMAT = 32772;
inline constexpr UINT ID_CAPTURE_SOURCE = 32773;
inline constexpr UINT ID_PROC_FILTER = 32774;
inline constexpr UINT ID_PROC_MOTION = 32775;
inline constexpr UINT ID_PROC_PAUSE = 32776;
inline constexpr UINT ID_PROC_PIXELDATA = 32778;
inline constexpr UINT ID_VIEW_INITOPENGL = 32779;  // prompt string only, no menu item
inline constexpr UINT ID_VIEW_INITWINDOW = 32780;
inline constexpr UINT ID_VIEW_STATISTICS = 32781;    // the Statistics window
inline constexpr UINT ID_VIEW_TEST_FORMATS = 32782;  // the Test Formats window

// File > Device: the popup (filled each time before it opens) and its items, in menu order:
// one per camera, the PipeWire camera nodes and the network cameras added, a separator, the
// test pattern, a separator, Add Network Camera... and, once a network camera was added, the
// Remove Network Camera submenu's items (one per added camera).
inline constexpr UINT ID_CAPTURE_DEVICE_MENU = 32790;
inline constexpr UINT ID_CAPTURE_ADD_NETWORK_CAMERA = 32791;
inline constexpr UINT ID_CAPTURE_DEVICE_FIRST = 32800;
inline constexpr UINT ID_CAPTURE_DEVICE_LAST = 32863;
inline constexpr UINT ID_CAPTURE_REMOVE_NETWORK_FIRST = 32864;
inline constexpr UINT ID_CAPTURE_REMOVE_NETWORK_LAST = 32895;
