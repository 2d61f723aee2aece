// Catches SIGINT and SIGTERM for as long as it lives, so that Ctrl+C or a kill ends a
// measurement or a sweep early and the camera is still put back; the earlier handlers come
// back after. One at a time.
#pragma once

#include <csignal>

namespace cameras::measure {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // The signal caught, or 0.
  int Caught() const;

 private:
  struct sigaction m_int {};
  struct sigaction m_term {};
};

}  // namespace cameras::measure
