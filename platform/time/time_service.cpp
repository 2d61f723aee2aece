/*
 * Gives the program its millisecond count and the local time and date as text. The clock function
 * and LocalNow first ask a replacement held in a function-local static, which the two setters fill
 * for tests, and read the system clock when that function is empty. Both text functions go through
 * LocalNow, so one replacement steers the pair.
 */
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

std::function<std::tm()>& TestLocalTime() {
  static std::function<std::tm()> now;
  return now;
}

std::tm LocalNow() {
  if (const auto& now = TestLocalTime()) return now();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The fields are at most two digits by construction; saying so keeps each one two characters wide.
unsigned TwoDigits(int value) { return static_cast<unsigned>(value) % 100u; }

}  // namespace

DWORD timeGetTime() {
  if (const auto& clock = TestClock()) return clock();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms));  // wraps at 32 bits
}

char* _strtime(char* buffer) {
  const std::tm t = LocalNow();
  std::snprintf(buffer, 9, "%02u:%02u:%02u", TwoDigits(t.tm_hour), TwoDigits(t.tm_min), TwoDigits(t.tm_sec));
  return buffer;
}

char* _strdate(char* buffer) {
  const std::tm t = LocalNow();
  // tm_mon counts from 0 and tm_year from 1900: the fields 2, 5 and 125 print as 03/05/25.
  std::snprintf(buffer, 9, "%02u/%02u/%02u", TwoDigits(t.tm_mon + 1), TwoDigits(t.tm_mday), TwoDigits(t.tm_year));
  return buffer;
}

namespace platform::time {

void SetClockForTesting(std::function<DWORD()> clock) { TestClock() = std::move(clock); }

void SetLocalTimeForTesting(std::function<std::tm()> now) { TestLocalTime() = std::move(now); }

}  // namespace platform::time
