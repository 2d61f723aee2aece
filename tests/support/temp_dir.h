// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace test_support {

class TempDir {
 public:
  // `prefix`: the folder's name before the six random characters ("tavrel-x-").
  explicit TempDir(const std::string& prefix = "tavrel-test-") {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());  // NOLINT: the test's own folder
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // "" when no folder could be made.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace test_support
