// Writing a command's output (a report, a device list) so that a write that fails is known:
// standard output closed, on a full device, a broken pipe.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cameras::drivers {

// Whether `out` can be written at all: its descriptor is open, for writing. Checked before a
// long run, so that a run whose report could not go anywhere fails at once. On false, `error`
// says why.
bool OutputWritable(std::FILE* out, std::string* error);

// Writes `text` to `out` and flushes it. False, with the reason in `error`, when any of it
// could not be written.
bool WriteOutput(std::FILE* out, std::string_view text, std::string* error);

}  // namespace cameras::drivers
