// The diagnostics facility: the once-per-key memory and the handler, standard error by default.
#include "platform/base/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace platform::base {
namespace {

struct State {
  std::mutex mutex;
  std::set<std::string, std::less<>> said;  // the keys ReportOnce has seen
  DiagnosticHandler handler;
};

State& S() {
  // Never destroyed: reports may come from static destructors at exit.
  static State* state = new State;
  return *state;
}

void WriteToStandardError(std::string_view message) {
  std::string line;
  line.reserve(kDiagnosticPrefix.size() + message.size() + 1);
  line.append(kDiagnosticPrefix).append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write, so lines do not interleave
}

void Say(std::unique_lock<std::mutex>& lock, std::string_view message) {
  const DiagnosticHandler handler = S().handler;
  lock.unlock();  // a handler may report in turn
  if (handler) {
    handler(message);
  } else {
    WriteToStandardError(message);
  }
}

}  // namespace

void Report(std::string_view message) {
  std::unique_lock<std::mutex> lock(S().mutex);
  Say(lock, message);
}

void ReportOnce(std::string_view key, std::string_view message) {
  std::unique_lock<std::mutex> lock(S().mutex);
  if (!S().said.emplace(key).second) return;
  Say(lock, message);
}

DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return std::exchange(S().handler, std::move(handler));
}

}  // namespace platform::base
