// Diagnostics: the program's one-line reports on standard error, all with one prefix.
//
// Every part of the program and of its platform layer reports through here, so that every line
// starts with the program's name and a failure that repeats (at every frame, at every retry)
// can be said once. The line a call produces is "tavreltest: <message>\n" on standard error;
// tests can take the lines instead with SetDiagnosticHandler. No Qt here: the program folders
// may call it too.
#pragma once

#include <functional>
#include <string_view>

namespace platform::base {

// The start of every line on standard error.
inline constexpr std::string_view kDiagnosticPrefix = "tavreltest: ";

// Says `message` as one line.
void Report(std::string_view message);

// Says `message` as one line the first time `key` is given in this process and never again
// for that key, whatever the message. Keys are process-wide: each caller uses its own.
void ReportOnce(std::string_view key, std::string_view message);

// Receives each message (without the prefix or a newline) in place of standard error.
using DiagnosticHandler = std::function<void(std::string_view message)>;

// Sends every later message to `handler`; an empty handler means standard error again. Answers
// the handler that was in place (empty for standard error). For tests.
DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler);

}  // namespace platform::base
