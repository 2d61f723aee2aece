// Window timers. Each (window, id) has a precise QTimer; its timeout does not call the window
// directly but queues one WM_TIMER for the message loop (ticks coalesce: at most one is pending
// per timer, as Win32 generates WM_TIMER only while none is waiting). Queued messages are
// delivered by every event loop, modal ones included (message boxes, dialogs, the file dialog),
// so ticks keep arriving while a modal window is up.
#include "platform/base/diagnostics.h"
#include "platform/time/time_service.h"
#include "platform/window/window_internal.h"

#include <QTimer>

#include <algorithm>

namespace platform::window::detail {

namespace {

// The minimum period, as Win32 clamps shorter ones.
constexpr UINT kMinimumPeriodMs = 10;

std::map<UINT_PTR, TimerRecord>* TimersOf(HWND hwnd) {
  if (!hwnd) return &S().threadTimers;
  WindowRecord* w = Find(hwnd);
  return w ? &w->timers : nullptr;
}

TimerRecord* FindTimer(HWND hwnd, UINT_PTR id) {
  auto* timers = TimersOf(hwnd);
  if (!timers) return nullptr;
  auto it = timers->find(id);
  return it == timers->end() ? nullptr : &it->second;
}

void OnTimeout(HWND hwnd, UINT_PTR id, std::uint64_t serial) {
  TimerRecord* t = FindTimer(hwnd, id);
  if (!t || t->serial != serial || t->tickPending) return;
  t->tickPending = true;
  PostTimerTick(hwnd, id, serial);
}

}  // namespace

void KillAllTimers(WindowRecord& w) { w.timers.clear(); }
void KillAllThreadTimers() { S().threadTimers.clear(); }

void DeliverTimerTick(HWND hwnd, UINT_PTR id, std::uint64_t serial) {
  TimerRecord* t = FindTimer(hwnd, id);
  if (!t || t->serial != serial) return;  // killed, or set again since this tick was queued
  t->tickPending = false;
  if (t->proc) {
    t->proc(hwnd, WM_TIMER, id, timeGetTime());
  } else {
    SendMessage(hwnd, WM_TIMER, id, 0);
  }
}

}  // namespace platform::window::detail

using namespace platform::window::detail;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!platform::window::ToolkitStarted()) {
    platform::base::ReportOnce("timer-without-toolkit", "SetTimer: the toolkit is not started");
    return 0;
  }
  auto* timers = TimersOf(hwnd);
  if (!timers) return 0;
  if (!hwnd) {
    if (!proc) return 0;  // a timer without a window needs a procedure to reach anything
    id = S().nextThreadTimerId++;
  }
  TimerRecord& t = (*timers)[id];
  if (!t.timer) {
    t.timer = std::make_unique<QTimer>();
    t.timer->setTimerType(Qt::PreciseTimer);
  }
  t.timer->disconnect();
  t.id = id;
  t.proc = proc;
  t.serial = S().nextTimerSerial++;
  t.tickPending = false;
  const std::uint64_t serial = t.serial;
  QObject::connect(t.timer.get(), &QTimer::timeout, t.timer.get(), [hwnd, id, serial] { OnTimeout(hwnd, id, serial); });
  t.timer->start(static_cast<int>(std::max(elapseMs, kMinimumPeriodMs)));
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto* timers = TimersOf(hwnd);
  if (!timers) return FALSE;
  return timers->erase(id) ? TRUE : FALSE;
}

UINT platform::window::TimerPeriodForTesting(HWND hwnd, UINT_PTR id) {
  TimerRecord* t = FindTimer(hwnd, id);
  return t && t->timer && t->timer->isActive() ? static_cast<UINT>(t->timer->interval()) : 0;
}
