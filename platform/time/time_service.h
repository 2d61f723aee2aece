// Millisecond clock and the run-time's time and date text.
#pragma once

#include "platform/base/win_types.h"

#include <ctime>
#include <functional>

// Milliseconds of a monotonic clock as an unsigned 32-bit count that wraps.
DWORD timeGetTime();

// "HH:MM:SS" (24-hour clock) and "MM/DD/YY" of the local time, written into `buffer`, which must
// hold at least 9 characters. Both return `buffer`.
char* _strtime(char* buffer);
char* _strdate(char* buffer);

namespace platform::time {

// Replaces the millisecond clock (for tests); an empty function restores the real one.
void SetClockForTesting(std::function<DWORD()> clock);
// Replaces the local time that _strtime and _strdate read (for tests); an empty function
// restores the real one.
void SetLocalTimeForTesting(std::function<std::tm()> now);

}  // namespace platform::time
