// The program's resources as data: menu and accelerators 128, the string table, dialog 100,
// icons 128 and 129 (two pictures each, the larger first) and the version block.
#include "res/resources.h"

#include "platform/framework/framework_ids.h"
#include "platform/window/window_service.h"
#include "res/resource.h"

#include <string>

namespace tavrel::res {
namespace embedded {
// The arrays are declared without a bound, so sizeof can't be used on them here and each one needs
// its companion size constant. A const at namespace scope is local to its source unit unless it is
// declared extern, so whatever defines these symbols must give them external linkage under
// tavrel::res::embedded too, or the program does not link.
extern const unsigned char icon_app_48[];
extern const std::size_t icon_app_48_size;
extern const unsigned char icon_app_16[];
extern const std::size_t icon_app_16_size;
extern const unsigned char icon_doc_48[];
extern const std::size_t icon_doc_48_size;
extern const unsigned char icon_doc_16[];
extern const std::size_t icon_doc_16_size;
}  // namespace embedded

namespace {

using platform::framework::AcceleratorEntry;
using platform::framework::ControlKind;
using platform::framework::MenuItemResource;
using platform::framework::ResourceSet;
using platform::framework::StringEntry;

// Command ids of the framework that only the resources name.
constexpr UINT kIdFileMruFirst = ID_FILE_MRU_FILE1;
// Shared by the icon and both text lines of the About dialog, so a lookup by this id can't single
// out one of them. A control that code has to reach needs an id of its own.
constexpr UINT kIdStaticControl = 0xFFFF;

// Makes a leaf entry, with an empty child list. A flags argument replaces MF_STRING rather than
// being added to it, as with the greyed recent-file item.
MenuItemResource Item(const char* text, UINT id, UINT flags = MF_STRING) {
  return MenuItemResource{text, id, flags, {}};
}
// Id 0 keeps a separator from standing for a command.
MenuItemResource Separator() { return MenuItemResource{"", 0, MF_SEPARATOR, {}}; }
// A popup made here gets id 0 and can't be found by command id. That is why the Device submenu,
// which is filled at run time, is spelled out in MainMenu with an id instead of going through this
// helper.
MenuItemResource Popup(const char* text, std::vector<MenuItemResource> items) {
  return MenuItemResource{text, 0, MF_POPUP, std::move(items)};
}

// Builds the whole tree as one nested expression, and the order of the entries is the order on
// screen. In the texts, & marks the mnemonic letter. What follows \t is only a label: Ctrl+C works
// through the entry in MainAccelerators, so a changed shortcut must be changed in both places.
platform::framework::MenuResource MainMenu() {
  return {IDR_MAINFRAME,
          {
              Popup("&File",
                    {
                        Item("Save &As...", ID_FILE_SAVE_AS),
                        Separator(),
                        Item("Format...", ID_CAPTURE_FORMAT),
                        Item("Source...", ID_CAPTURE_SOURCE),
                        // One radio item per camera, PipeWire node and added network camera,
                        // then the test pattern and Add Network Camera..., filled as it opens.
                        MenuItemResource{"&Device", ID_CAPTURE_DEVICE_MENU, MF_POPUP, {}},
                        Separator(),
                        // The framework replaces this item with the recent-file list.
                        Item("Recent File", kIdFileMruFirst, MF_GRAYED),
                        Separator(),
                        Item("E&xit", ID_APP_EXIT),
                    }),
              Popup("&Edit", {Item("&Copy\tCtrl+C", ID_EDIT_COPY)}),
              Popup("&View",
                    {
                        Popup("Image &Processor",
                              {
                                  Item("Pause", ID_PROC_PAUSE),
                                  Item("Viewer", ID_PROC_VIEWER),
                                  Item("Simple edge detector", ID_PROC_FILTER),
                                  Item("Simple motion detector", ID_PROC_MOTION),
                                  Item("Get Pixel Data", ID_PROC_PIXELDATA),
                              }),
                        Item("Initialize Window", ID_VIEW_INITWINDOW),
                        Separator(),
                        Item("Statistics...", ID_VIEW_STATISTICS),
                        Item("Test Formats...", ID_VIEW_TEST_FORMATS),
                    }),
              Popup("&Help", {Item("&About TavrelTest...", ID_APP_ABOUT)}),
          }};
}

// Several commands have two keys: Undo, for example, answers to Ctrl+Z and to Alt+Backspace. A key
// may also send a command that MainMenu does not list, such as ID_FILE_NEW or ID_NEXT_PANE.
platform::framework::AcceleratorTable MainAccelerators() {
  // FVIRTKEY makes the key value a virtual-key code instead of a character. Letters must therefore
  // be upper case, where the two codes agree: 'U' is the U key, but 'u' is 0x75, which is VK_F6.
  constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
  constexpr BYTE kShift = FVIRTKEY | FSHIFT;
  constexpr BYTE kAlt = FVIRTKEY | FALT;
  // The cast keeps the low 16 bits only, so a command id must not exceed 65535; 65537 would
  // silently become command 1.
  auto cmd = [](UINT id) { return static_cast<WORD>(id); };
  return {IDR_MAINFRAME,
          {
              AcceleratorEntry{kCtrl, 'N', cmd(ID_FILE_NEW)},
              AcceleratorEntry{kCtrl, 'O', cmd(ID_FILE_OPEN)},
              AcceleratorEntry{kCtrl, 'S', cmd(ID_FILE_SAVE)},
              AcceleratorEntry{kCtrl, 'Z', cmd(ID_EDIT_UNDO)},
              AcceleratorEntry{kCtrl, 'X', cmd(ID_EDIT_CUT)},
              AcceleratorEntry{kCtrl, 'C', cmd(ID_EDIT_COPY)},
              AcceleratorEntry{kCtrl, 'V', cmd(ID_EDIT_PASTE)},
              AcceleratorEntry{kAlt, VK_BACK, cmd(ID_EDIT_UNDO)},
              AcceleratorEntry{kShift, VK_DELETE, cmd(ID_EDIT_CUT)},
              AcceleratorEntry{kCtrl, VK_INSERT, cmd(ID_EDIT_COPY)},
              AcceleratorEntry{kShift, VK_INSERT, cmd(ID_EDIT_PASTE)},
              AcceleratorEntry{FVIRTKEY, VK_F6, cmd(ID_NEXT_PANE)},
              AcceleratorEntry{kShift, VK_F6, cmd(ID_PREV_PANE)},
          }};
}

// Joins three runs in order: the first list, the generated recent-file prompts and the remaining
// prompts. A command's string carries the command's own id, so an id changed in a header needs no
// edit here, while the entries written as plain numbers must be changed by hand.
std::vector<StringEntry> StringTable() {
  // The document string under IDR_MAINFRAME has seven fields told apart only by position; the
  // second, fourth and fifth are empty. Removing one of its newlines would shift each later field
  // into the wrong place.
  std::vector<StringEntry> t = {
      // The program's own strings.
      {IDR_MAINFRAME, "TavrelTest\n\nKelvra\n\n\nTavrelTest.Document\nKelvra Document"},
      {ID_PROC_VIEWER, "No processing - view only\nViewer"},
      {ID_PROC_FILTER, "Image Filtering\nFilter"},
      {ID_PROC_MOTION, "Motion detector\nMotion detector"},
      {ID_PROC_PIXELDATA, "Get Pixel Data"},
      {ID_VIEW_INITOPENGL, "Initialize new window for openGL"},
      {ID_VIEW_STATISTICS, "Frame statistics of the capture device\nStatistics"},
      {ID_CAPTURE_ADD_NETWORK_CAMERA, "Add an RTSP or HTTP camera to the Device menu\nAdd Network Camera"},
      {ID_VIEW_TEST_FORMATS, "Measure every format, size and rate of the capture device\nTest Formats"},
      {AFX_IDS_APP_TITLE, "TavrelTest"},
      // The framework's standard prompts ("status-bar text\ntool tip") and indicator texts. The
      // main window has no status bar, so they are kept for completeness only.
      {AFX_IDS_IDLEMESSAGE, "Ready"},
      {57600, "Start a new picture session\nNew"},
      {57601, "Open a document\nOpen"},
      {57602, "Close the document\nClose"},
      {57603, "Save the document\nSave"},
      {57604, "Save the picture under a new name\nSave As"},
  };
  // Covers sixteen consecutive ids, from ID_FILE_MRU_FILE1 itself (i = 0) to that id plus 15. They
  // share one prompt, which has no newline and so no tool-tip part.
  for (UINT i = 0; i < 16; ++i) {
    t.push_back({kIdFileMruFirst + i, "Open this recently used document"});
  }
  const std::vector<StringEntry> rest = {
      {57632, "Remove the selection\nDelete"},
      {57633, "Remove everything\nDelete All"},
      {57634, "Copy the picture to the clipboard\nCopy"},
      {57635, "Move the selection to the clipboard\nCut"},
      {57636, "Look for text\nFind"},
      {57637, "Insert the clipboard's contents\nPaste"},
      {57640, "Do the last action again\nRepeat"},
      {57641, "Replace text with other text\nReplace"},
      {57642, "Select the whole document\nSelect All"},
      {57643, "Take back the last action\nUndo"},
      {57644, "Do again what was taken back\nRedo"},
      {57653, "Split the window into panes\nSplit"},
      {57664, "Show program information, version and copyright\nAbout"},
      {57665, "Quit the program\nExit"},
      {57680, "Move to the next pane\nNext Pane"},
      {57681, "Move back to the previous pane\nPrevious Pane"},
      {59136, "EXT"},
      {59137, "CAP"},
      {59138, "NUM"},
      {59139, "SCRL"},
      {59140, "OVR"},
      {59141, "REC"},
      {59392, "Show or hide the toolbar\nToggle ToolBar"},
      {59393, "Show or hide the status bar\nToggle StatusBar"},
      {61184, "Change the window size"},
      {61185, "Change the window position"},
      {61186, "Reduce the window to an icon"},
      {61187, "Enlarge the window to full size"},
      {61188, "Switch to the next document window"},
      {61189, "Switch to the previous document window"},
      {61190, "Close the active window and ask to save the documents"},
      {61202, "Restore the window to its normal size"},
      {61203, "Show the task list"},
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

// Positions and sizes are in dialog units. The text lines start at 40 and are 119 wide, ending at
// 159, clear of the OK button at 178; the button ends at 228, leaving a margin of 7 in the width
// of 235. The version line comes from the generated header, so a longer text there has to fit the
// same 119 units.
platform::framework::DialogTemplate AboutDialog() {
  // DS_SETFONT goes with the font name and size given below. In Win32 templates that font also
  // sets the size of a dialog unit, so another font rescales the whole layout.
  return {IDD_ABOUTBOX,
          "About TavrelTest",
          0,
          0,
          235,
          55,
          DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
          "MS Sans Serif",
          8,
          {
              {ControlKind::Icon, "", kIdStaticControl, 11, 17, 20, 20, IDR_MAINFRAME},
              {ControlKind::Static, kAboutVersionText, kIdStaticControl, 40, 10, 119, 8, 0},
              // The copyright holder and the licence; \xA9 is the copyright sign in the dialog's
              // 8-bit text, and the line is as long as fits the control's 119 units.
              {ControlKind::Static, "\xA9 the TavrelTest authors, MIT licence", kIdStaticControl, 40, 25, 119, 8, 0},
              {ControlKind::DefPushButton, "OK", static_cast<UINT>(IDOK), 178, 7, 50, 14, 0},
          }};
}

// Gathers the parts into one set. The menu, the accelerators and the application icon all use
// IDR_MAINFRAME, which works because each kind has its own list.
ResourceSet Build() {
  ResourceSet set;
  set.menus.push_back(MainMenu());
  set.accelerators.push_back(MainAccelerators());
  set.strings = StringTable();
  set.dialogs.push_back(AboutDialog());
  // Two pictures per icon under the same id; the first (48 px) is the one a lookup finds.
  set.icons = {
      {IDR_MAINFRAME, embedded::icon_app_48, embedded::icon_app_48_size},
      {IDR_MAINFRAME, embedded::icon_app_16, embedded::icon_app_16_size},
      {IDR_TavrelTestTYPE, embedded::icon_doc_48, embedded::icon_doc_48_size},
      {IDR_TavrelTestTYPE, embedded::icon_doc_16, embedded::icon_doc_16_size},
  };
  // Values are matched to members by position. The first two both take the generated version text,
  // so they can't drift apart.
  set.version = {kVersionText, kVersionText, "TavrelTest video-capture test bench",
                 "TavrelTest", "tavreltest", "TavrelTest"};
  return set;
}

}  // namespace

// Builds the set on the first call and returns the same object on each later one; C++ makes that
// first initialisation safe against concurrent calls. The set is destroyed with the other statics
// at exit, so a destructor that runs after that must not use the reference.
const ResourceSet& ProgramResources() {
  static const ResourceSet resources = Build();
  return resources;
}

}  // namespace tavrel::res
