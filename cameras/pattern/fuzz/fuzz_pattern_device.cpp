// Fuzzes the parser of "pattern:WIDTHxHEIGHTxBITS" device strings (from --device or
// TAVRELTEST_DEVICE): it may accept only formats the driver offers, its answer for an accepted
// string must come back from the string's plain form, and a refusal always says why.
#include "cameras/pattern/pattern_driver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace cameras::pattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view device(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<PatternFormat> format = ParsePatternDevice(device, &error);
  if (!format) {
    if (error.empty()) __builtin_trap();  // refused without a reason
    return 0;
  }
  if (!IsPatternDevice(device)) __builtin_trap();
  if (!IsSupportedPatternFormat(*format)) __builtin_trap();
  const std::string plain = "pattern:" + std::to_string(format->width) + "x" + std::to_string(format->height) + "x" +
                            std::to_string(format->bits);
  std::string again;
  const std::optional<PatternFormat> reparsed = ParsePatternDevice(plain, &again);
  // The plain string names the size and depth only (no rate, no faults).
  if (!reparsed || reparsed->width != format->width || reparsed->height != format->height ||
      reparsed->bits != format->bits)
    __builtin_trap();
  if (PatternImageBytes(*format) != PatternStride(*format) * static_cast<std::size_t>(format->height)) __builtin_trap();
  return 0;
}
