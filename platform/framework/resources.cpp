// The registered resource set and its lookups; also the small path and text helpers the
// framework shares.
#include "platform/framework/resources.h"
#include "platform/framework/framework_internal.h"

#include <filesystem>

namespace platform::framework {
namespace {
// Answers lookups by id from the one resource set the program registers. Only its address is kept,
// so the pointers returned lead straight into the caller's vectors and last as long as those do.
// Until a set is registered, the finders return null and LoadStringResource returns false.
const ResourceSet* g_resources = nullptr;

// Searches linearly, so the first of two entries with the same id wins.
template <typename T>
const T* FindById(const std::vector<T>& items, UINT id) {
  for (const T& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}
}  // namespace

void RegisterResources(const ResourceSet& resources) { g_resources = &resources; }
const ResourceSet* Resources() { return g_resources; }

const MenuResource* FindMenu(UINT id) { return g_resources ? FindById(g_resources->menus, id) : nullptr; }
const AcceleratorTable* FindAccelerators(UINT id) {
  return g_resources ? FindById(g_resources->accelerators, id) : nullptr;
}
const DialogTemplate* FindDialog(UINT id) { return g_resources ? FindById(g_resources->dialogs, id) : nullptr; }
const IconResource* FindIcon(UINT id) { return g_resources ? FindById(g_resources->icons, id) : nullptr; }

bool LoadStringResource(UINT id, std::string& out) {
  const StringEntry* entry = g_resources ? FindById(g_resources->strings, id) : nullptr;
  if (entry == nullptr) return false;
  out = entry->text;
  return true;
}

namespace detail {

// Cuts one line out of a string. With "a\nb\nc" and index 1, start moves to 2, the next newline is
// at 3, and out becomes "b"; index 3 returns false and leaves out unchanged.
bool StringSubstring(UINT id, int index, std::string& out) {
  std::string text;
  if (index < 0 || !LoadStringResource(id, text)) return false;
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return false;
    start = nl + 1;
  }
  const std::size_t end = text.find('\n', start);
  out = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace detail
}  // namespace platform::framework
