// The test-pattern driver's format dialog: frame size and colour depth.
//
// The dialog is a thin Qt view over a PatternFormat. Tests answer it through a hook that sees
// the real dialog's controls in plain terms (PatternFormatForm) instead of a modal loop.
#pragma once

#include "platform/pattern/pattern_driver.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform::capture {

// What the format dialog shows: a size list and a depth list, each with its selected item.
class PatternFormatForm {
 public:
  virtual ~PatternFormatForm() = default;
  virtual std::vector<std::string> SizeItems() const = 0;   // "160 x 120", ...
  virtual std::vector<std::string> DepthItems() const = 0;  // "24 bits", ...
  virtual int SizeIndex() const = 0;
  virtual void SetSizeIndex(int index) = 0;
  virtual int DepthIndex() const = 0;
  virtual void SetDepthIndex(int index) = 0;
};

// Shows the dialog (modal, owned by `owner`) starting at `format`. Returns true when the user
// accepted it, with `format` set to the choice; false (format unchanged) when cancelled.
bool RunPatternFormatDialog(QWidget* owner, PatternFormat& format);

// When set, RunPatternFormatDialog builds the dialog but, instead of running it, hands its form
// to the hook; the hook's answer stands for OK (true) or Cancel (false). Empty: real dialogs.
void SetPatternFormatDialogHookForTesting(std::function<bool(PatternFormatForm&)> hook);

}  // namespace platform::capture
