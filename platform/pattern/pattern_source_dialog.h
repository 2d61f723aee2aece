// The test-pattern driver's source dialog: which pattern, and its brightness.
//
// Like the format dialog, a thin Qt view over plain values, answerable by a test hook.
#pragma once

#include "platform/pattern/pattern_driver.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform::capture {

struct PatternSource {
  PatternKind kind = PatternKind::BarsAndSquare;
  int brightness = 100;  // percent
};

// What the source dialog shows: the pattern list and the brightness slider (0..100).
class PatternSourceForm {
 public:
  virtual ~PatternSourceForm() = default;
  virtual std::vector<std::string> PatternItems() const = 0;
  virtual int PatternIndex() const = 0;
  virtual void SetPatternIndex(int index) = 0;
  virtual int Brightness() const = 0;
  virtual void SetBrightness(int percent) = 0;
};

// Shows the dialog starting at `source`; true (and `source` set) when accepted.
bool RunPatternSourceDialog(QWidget* owner, PatternSource& source);

// Test hook, as for the format dialog.
void SetPatternSourceDialogHookForTesting(std::function<bool(PatternSourceForm&)> hook);

}  // namespace platform::capture
