// The test pattern's dialogs scripted on their models: the user's part as a function that
// changes the model and answers OK (true) or Cancel (false).
#pragma once

#include "cameras/pattern/pattern_dialog_presenter.h"

#include <functional>
#include <memory>
#include <utility>

namespace capture_test {

class ScriptedPatternPresenter final : public cameras::pattern::PatternDialogPresenter {
 public:
  std::function<bool(cameras::pattern::PatternFormatModel&)> format;
  std::function<bool(cameras::pattern::PatternSourceModel&)> source;
  bool RunFormatDialog(QWidget*, cameras::pattern::PatternFormatModel& model) override {
    return format ? format(model) : false;
  }
  bool RunSourceDialog(QWidget*, cameras::pattern::PatternSourceModel& model) override {
    return source ? source(model) : false;
  }
};

inline std::shared_ptr<ScriptedPatternPresenter>& Scripted() {
  static auto presenter = std::make_shared<ScriptedPatternPresenter>();
  return presenter;
}

// Every pattern driver's next format (source) dialog runs `script` instead of a Qt dialog.
inline void ScriptPatternFormatDialog(std::function<bool(cameras::pattern::PatternFormatModel&)> script) {
  Scripted()->format = std::move(script);
  cameras::pattern::SetPatternPresenterForTesting(Scripted());
}
inline void ScriptPatternSourceDialog(std::function<bool(cameras::pattern::PatternSourceModel&)> script) {
  Scripted()->source = std::move(script);
  cameras::pattern::SetPatternPresenterForTesting(Scripted());
}
// Back to the Qt dialogs.
inline void ResetPatternDialogs() {
  Scripted()->format = {};
  Scripted()->source = {};
  cameras::pattern::SetPatternPresenterForTesting(nullptr);
}

}  // namespace capture_test
