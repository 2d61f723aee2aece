// Shows the GStreamer driver's dialogs as modal Qt dialogs (gst_dialogs.h).
#pragma once

#include "cameras/gstreamer/gst_dialog_presenter.h"

namespace cameras::gstreamer {

class QtGstDialogPresenter final : public GstDialogPresenter {
 public:
  void RunFormatDialog(QWidget* owner, const GstFormatModel& model) override;
  bool RunSourceDialog(QWidget* owner, const GstSourceModel& model, const SourceAccept& accept,
                       const ControlsAccept& setControls) override;
};

}  // namespace cameras::gstreamer
