/*
 * Stores the number of a SIGINT or SIGTERM in a file-wide flag that callers poll, and puts the
 * saved handlers back on destruction.
 */
#include "cameras/measure/stop_signals.h"

namespace cameras::measure {

namespace {

// Set by SIGINT or SIGTERM while a StopSignals lives.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace

StopSignals::StopSignals() {
  // Cleared before the handlers go in, so that a signal arriving right afterwards is kept.
  g_stopSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &m_int);
  sigaction(SIGTERM, &action, &m_term);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &m_int, nullptr);
  sigaction(SIGTERM, &m_term, nullptr);
}

int StopSignals::Caught() const { return g_stopSignal; }

}  // namespace cameras::measure
