// How the GStreamer driver's dialogs are shown. The program shows Qt dialogs
// (gst_dialogs.h); a driver made without a presenter (--measure, the Add Network Camera
// check) has no dialogs.
#pragma once

#include "cameras/gstreamer/gst_dialog_models.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace cameras::gstreamer {

class GstDialogPresenter {
 public:
  virtual ~GstDialogPresenter() = default;

  // Called when the user presses OK on a source dialog whose options changed, on a thread of
  // its own (connecting again can take seconds), while the windows go on painting. An empty
  // result closes the dialog as accepted; otherwise the dialog shows the text and stays open.
  using SourceAccept = std::function<std::string(Transport transport, int latencyMs)>;
  // Called with the PipeWire node's controls the user changed and their values, on a thread
  // of its own as above (the node answers within its 2 s limit); the result as above.
  using ControlsAccept = std::function<std::string(const std::vector<ControlValue>& values)>;

  // The format dialog only shows: it returns when the user closes it.
  virtual void RunFormatDialog(QWidget* owner, const GstFormatModel& model) = 0;
  // True when the dialog was accepted with changed options.
  virtual bool RunSourceDialog(QWidget* owner, const GstSourceModel& model, const SourceAccept& accept,
                               const ControlsAccept& setControls) = 0;
};

}  // namespace cameras::gstreamer
