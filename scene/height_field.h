// The height-field scene: the live picture drawn as a lit, coloured relief.
//
// Every 8th pixel of every 8th row of a 24-bit frame becomes a vertex whose height is the first
// stored byte of that pixel and whose colour is its three stored bytes times 0.125 (so every
// byte of 8 or more saturates its component); neighbouring vertices form quads, seen head-on from
// a fixed camera 1000 units away. The three routines draw into the rendering context that is
// current on the calling thread (the scene window's, scene_window.h).
//
//   InitScene        fixed-function state: depth test, smooth shading, one positional light,
//                    colour-driven material, additive blending for the first frame. TRUE.
//   ResizeScene      viewport and projection for a client area of width x height (a height of
//                    0 is taken as 1).
//   DrawHeightField  one frame: camera, clear, the quads, then blending off. TRUE. Writes
//                    "\nGetting data...\n" to standard output on every call.
#pragma once

#include "platform/base/win_types.h"

BOOL InitScene();
void ResizeScene(int width, int height);
// `frame` is a packed frame (BITMAPINFOHEADER, then the pixel rows biSize bytes after its start);
// it is only read. Only 24-bit frames give a surface; any other depth (or a null frame) leaves
// the cleared, black picture.
BOOL DrawHeightField(const BITMAPINFOHEADER* frame);
