// The document's link to the 3-D scene window, used by the "Initialize Window" mode (5) and the
// scene mode (6) of CTavrelTestDoc::ProcessFrame.
//
// The scene code implements CSceneLink and registers one object at start; the document only
// calls through it, so frame/ does not depend on the scene. With no link registered the scene
// window cannot be opened: mode 5 still moves on to mode 6, and mode 6 then only shows the frame
// in the main window, exactly as after a failed opening.
#pragma once

#include "platform/base/win_types.h"

class CSceneLink {
 public:
  virtual ~CSceneLink() = default;

  // Opens the scene window with a client area of width x height, `bits` colour bits, windowed
  // unless `fullScreen` (stored by the scene as its full-screen flag). On failure the scene has
  // already shown its own message box and torn down what it made. TRUE when the window is open.
  virtual BOOL OpenSceneWindow(const char* title, int width, int height, int bits, bool fullScreen) = 0;

  // True while the scene window, its device context and its rendering context all exist.
  virtual bool SceneReady() const = 0;

  // Draws `frame` (the lent capture buffer: read it, do not keep it) as the height field and
  // presents the back buffer. Called once per frame in mode 6, only while SceneReady().
  virtual void DrawAndPresent(const BITMAPINFOHEADER* frame) = 0;
};

// Registers the scene's link (null removes it). The object must outlive its registration.
void RegisterSceneLink(CSceneLink* link);
// The registered link, or null.
CSceneLink* GetSceneLink();
