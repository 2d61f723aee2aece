// The Statistics window's Picture tab and the overlays it draws on the live view.
//
// The tab shows the picture figures (cameras/statistics/picture_model.h) of every frame the capture
// window hands to the program, taken from the frame as the driver delivered it, before the
// document's processing modes see it: the luma and R, G, B histograms (linear or logarithmic),
// each channel's figures and clipped shares, the sharpness over the chosen region with a
// 60-second plot and its peak held, the temporal noise while the scene is still, and the colour
// balance. Two overlays can be switched on from it, both off by default: clipped pixels striped
// (red where a channel is at 255, blue where all are at 0) and the region outlined. They are a
// separate toolkit widget over the view, never drawn into the document's picture, so Save As
// and Copy give what they give without them.
//
// Nothing is analysed while no Picture tab exists (the Statistics window is closed).
#pragma once

#include "cameras/statistics/picture_model.h"
#include "platform/base/win_types.h"

#include <cstddef>

class QWidget;

namespace platform::capture {

// The tab's widget; at most one lives at a time (a second replaces the first as the one fed).
QWidget* CreatePicturePanel(QWidget* parent);

// A frame the capture window `captureWindow` delivered (a BI_RGB DIB as `header` describes),
// for the open tab; the overlays go on the window that holds the capture window (the view).
void NotePictureFrame(HWND captureWindow, const BITMAPINFOHEADER& header, const BYTE* pixels, std::size_t bytes);

// For tests: the open tab's model (null when none), its overlay switches, and whether an
// overlay widget is on screen over a view.
cameras::statistics::PictureModel* PictureModelForTesting();
void SetPictureOverlaysForTesting(bool zebra, bool outline);
bool PictureOverlayShownForTesting();

}  // namespace platform::capture
