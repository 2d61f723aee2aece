// A hand-made device for the dialog models: formats with discrete, stepwise and continuous
// sizes and rates, and a control list with the kinds and flags a camera has.
#pragma once

#include "cameras/v4l2/format_model.h"
#include "cameras/v4l2/source_model.h"

#include <linux/videodev2.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tavrel_test {

class FakeFormats : public cameras::v4l2::FormatSource {
 public:
  using FrameSizes = cameras::v4l2::FrameSizes;
  using FrameIntervals = cameras::v4l2::FrameIntervals;

  std::vector<cameras::v4l2::PixelFormatDesc> formats;
  std::map<std::uint32_t, FrameSizes> sizes;
  // Intervals by format; the same for every size unless `bySize` has the format and size.
  std::map<std::uint32_t, FrameIntervals> intervals;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, FrameIntervals> bySize;

  std::vector<cameras::v4l2::PixelFormatDesc> Formats() override { return formats; }
  FrameSizes Sizes(std::uint32_t fourcc) override { return sizes[fourcc]; }
  FrameIntervals Intervals(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) override {
    const auto it = bySize.find({fourcc, w, h});
    return it != bySize.end() ? it->second : intervals[fourcc];
  }
};

class FakeControls : public cameras::v4l2::ControlSource {
 public:
  std::vector<cameras::v4l2::ControlInfo> controls;
  std::map<std::uint32_t, std::int32_t> values;
  std::vector<cameras::v4l2::InputInfo> inputs;
  int input = 0;
  std::vector<std::pair<std::uint32_t, std::int32_t>> writes;  // in order
  std::map<std::uint32_t, std::string> refuse;                 // id -> reason
  // Setting `governor` to 0 makes `governed` active, 1 inactive (an automatic mode).
  std::uint32_t governor = 0, governed = 0;

  std::vector<cameras::v4l2::ControlInfo> Controls() override {
    for (auto& c : controls) {
      if (c.id == governed) {
        c.flags = values[governor] != 0 ? (c.flags | V4L2_CTRL_FLAG_INACTIVE) : (c.flags & ~V4L2_CTRL_FLAG_INACTIVE);
      }
    }
    return controls;
  }
  bool GetControl(std::uint32_t id, std::int32_t* value) override {
    if (!values.count(id)) return false;
    *value = values[id];
    return true;
  }
  std::string SetControl(std::uint32_t id, std::int32_t value) override {
    writes.push_back({id, value});
    if (refuse.count(id)) return refuse[id];
    values[id] = value;
    return {};
  }
  std::vector<cameras::v4l2::InputInfo> Inputs() override { return inputs; }
  int CurrentInput() override { return input; }
};

}  // namespace tavrel_test
