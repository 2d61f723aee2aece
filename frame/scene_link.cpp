/*
 * Keeps the single registered scene link, which it does not own.
 */
#include "frame/scene_link.h"

namespace {
CSceneLink* g_pSceneLink = nullptr;
}  // namespace

void RegisterSceneLink(CSceneLink* link) { g_pSceneLink = link; }
CSceneLink* GetSceneLink() { return g_pSceneLink; }
