// When a lost network source is tried again.
#include "cameras/gstreamer/reconnect_schedule.h"

#include <algorithm>

namespace cameras::gstreamer {

// The members are initialised in declaration order, so the other two can use the clamped first
// wait. A first wait of 0 would stay 0 when doubled.
ReconnectSchedule::ReconnectSchedule(std::int64_t firstNs, std::int64_t longestNs)
    : m_firstNs(std::max<std::int64_t>(firstNs, 1)), m_longestNs(std::max(longestNs, m_firstNs)), m_waitNs(m_firstNs) {}

void ReconnectSchedule::Lost(std::int64_t nowNs) {
  m_waitNs = m_firstNs;
  m_nextNs = nowNs + m_waitNs;
  m_waiting = true;
  m_attempts = 0;
}

void ReconnectSchedule::Streaming() {
  m_waiting = false;
  m_waitNs = m_firstNs;
  m_attempts = 0;
}

bool ReconnectSchedule::Due(std::int64_t nowNs) {
  if (!m_waiting || nowNs < m_nextNs) return false;
  ++m_attempts;
  // With the defaults, 16 s doubles to 32 s and is cut to 30 s.
  m_waitNs = std::min(m_waitNs * 2, m_longestNs);
  m_nextNs = nowNs + m_waitNs;
  return true;
}

}  // namespace cameras::gstreamer
