// What the test pattern's format and source dialogs show and change, as plain data: the
// dialogs (qt_pattern_dialog_presenter.h) are thin Qt views over these models, and tests
// script them through an injected presenter (pattern_dialog_presenter.h), as for the V4L2
// driver's dialogs.
#pragma once

#include "cameras/pattern/pattern_driver.h"

#include <string>
#include <vector>

namespace cameras::pattern {

// Frame size, colour depth and frame rate, each a list with its selected item.
class PatternFormatModel {
 public:
  explicit PatternFormatModel(const PatternFormat& current);

  std::vector<std::string> SizeItems() const;   // "160 x 120", ...
  std::vector<std::string> DepthItems() const;  // "24 bits", ...
  std::vector<std::string> RateItems() const;   // "30 fps", ...
  int SizeIndex() const { return m_size; }
  int DepthIndex() const { return m_depth; }
  int RateIndex() const { return m_rate; }
  // Out-of-range indices are ignored.
  void SetSizeIndex(int index);
  void SetDepthIndex(int index);
  void SetRateIndex(int index);

  // The format the selection names.
  PatternFormat Choice() const;

 private:
  std::vector<int> m_rates;  // the driver's list, plus the current rate when it is not in it
  int m_size = 0;
  int m_depth = 0;
  int m_rate = 0;
};

// Which pattern, and its brightness (0..100 %).
class PatternSourceModel {
 public:
  PatternSourceModel(PatternKind kind, int brightness);

  std::vector<std::string> PatternItems() const;
  int PatternIndex() const { return m_kind; }
  void SetPatternIndex(int index);
  int Brightness() const { return m_brightness; }
  void SetBrightness(int percent);  // clamped to 0..100

  PatternKind Kind() const { return static_cast<PatternKind>(m_kind); }

 private:
  int m_kind = 0;
  int m_brightness = 100;
};

}  // namespace cameras::pattern
