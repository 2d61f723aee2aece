#include "platform/time/time_service.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

std::function<DWORD()>& TestClock() {
  static std::function<DWORD()> clock;
  return clock;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

DWORD timeGetTime() {
  if (const auto& clock = TestClock()) return clock();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms));  // wraps at 32 bits
}

char* _strtime(char* buffer) {
  const std::tm t = LocalNow();
  std::snprintf(buffer, 9, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

char* _strdate(char* buffer) {
  const std::tm t = LocalNow();
  std::snprintf(buffer, 9, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
  return buffer;
}

namespace platform::time {

void SetClockForTesting(std::function<DWORD()> clock) { TestClock() = std::move(clock); }

}  // namespace platform::time
