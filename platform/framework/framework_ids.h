// Command and string ids that belong to the framework itself (the standard File, Edit, Window
// and Help commands and the application-title string). The program's own ids live in res/.
#pragma once

#include "platform/base/win_types.h"

inline constexpr UINT AFX_IDS_APP_TITLE = 57344;  // 0xE000
inline constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
inline constexpr UINT ID_FILE_NEW = 57600;  // 0xE100
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_CLOSE = 57602;
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_SAVE_AS = 57604;
inline constexpr UINT ID_FILE_MRU_FILE1 = 57616;  // 0xE110
inline constexpr UINT ID_FILE_MRU_FILE4 = 57619;
inline constexpr UINT ID_EDIT_CLEAR = 57632;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_UNDO = 57643;
inline constexpr UINT ID_APP_ABOUT = 57664;  // 0xE140
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_NEXT_PANE = 57680;  // 0xE150
inline constexpr UINT ID_PREV_PANE = 57681;
inline constexpr UINT AFX_IDW_PANE_FIRST = 59648;  // 0xE900: the view's child id in its frame
