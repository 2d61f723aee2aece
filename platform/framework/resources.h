// User-interface resources as data: menus, accelerator tables, the string table, dialog
// templates and icons. The program describes its resources in res/ with these structures and
// registers them once at start; the framework builds toolkit menus, shortcuts and dialogs
// from them.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <string>
#include <vector>

// Menu item flags.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// Accelerator flags.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

// Dialog styles used by templates.
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD SS_ICON = 0x03;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x01;

namespace platform::framework {

struct MenuItemResource {
  std::string text;  // '&' marks the mnemonic; "\t" separates the shortcut text
  UINT id = 0;       // command id (0 for separators); a popup with an id is filled each time
                     // before it opens (CCmdTarget::OnFillPopup), its own items are not used
  UINT flags = MF_STRING;
  std::vector<MenuItemResource> items;  // the popup's items
};

struct MenuResource {
  UINT id;
  std::vector<MenuItemResource> items;  // the menu bar's popups
};

struct AcceleratorEntry {
  BYTE flags;  // FVIRTKEY | FCONTROL | FSHIFT | FALT
  WORD key;    // a virtual key: 'A'..'Z', '0'..'9', VK_*
  WORD command;
};

struct AcceleratorTable {
  UINT id;
  std::vector<AcceleratorEntry> entries;
};

struct StringEntry {
  UINT id;
  std::string text;
};

enum class ControlKind { Icon, Static, DefPushButton, PushButton };

struct DialogControl {
  ControlKind kind;
  std::string text;  // the text, or for an icon empty
  UINT id;           // control id (IDOK for OK, 0xFFFF for statics)
  int x, y, cx, cy;  // dialog units
  UINT iconId = 0;   // for icons: the icon resource
};

struct DialogTemplate {
  UINT id;
  std::string caption;
  int x, y, cx, cy;  // dialog units
  DWORD style;
  std::string fontFace;
  int pointSize;
  std::vector<DialogControl> controls;
};

struct IconResource {
  UINT id;
  const unsigned char* png;  // PNG image bytes (one or more sizes may be given as separate ids)
  std::size_t pngSize;
};

struct VersionInfo {
  std::string fileVersion;  // "1.0.0.1"
  std::string productVersion;
  std::string description;
  std::string internalName;
  std::string originalFilename;
  std::string productName;
};

struct ResourceSet {
  std::vector<MenuResource> menus;
  std::vector<AcceleratorTable> accelerators;
  std::vector<StringEntry> strings;
  std::vector<DialogTemplate> dialogs;
  std::vector<IconResource> icons;
  VersionInfo version;
};

// Registers the program's resources (kept by reference: pass an object that lives for the
// whole program).
void RegisterResources(const ResourceSet& resources);
const ResourceSet* Resources();

const MenuResource* FindMenu(UINT id);
const AcceleratorTable* FindAccelerators(UINT id);
const DialogTemplate* FindDialog(UINT id);
const IconResource* FindIcon(UINT id);
// The string with this id; false when there is none.
bool LoadStringResource(UINT id, std::string& out);

}  // namespace platform::framework
