/*
 * Checks the time and date text calls and the millisecond clock, first against the running system
 * and then against values supplied by the test. The supplied values come from functions handed to
 * two setters in the time service, which the ordinary calls then use as their source. That
 * replacement is shared by the whole process, so a test that installs one passes an empty function
 * at its end.
 */
#include "platform/time/time_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>

namespace {

TEST(TimeText, TimeAndDateHaveTheRunTimeShape) {
  // Eight characters and the terminator fill all nine bytes.
  char time[9] = {};
  char date[9] = {};
  EXPECT_EQ(_strtime(time), time);
  EXPECT_EQ(_strdate(date), date);
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)"))) << time;
  EXPECT_TRUE(std::regex_match(date, std::regex(R"((0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01])/\d\d)"))) << date;
}

TEST(TimeText, DateIsTodaysLocalDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char expected[16];
  std::strftime(expected, sizeof expected, "%m/%d/%y", &local);
  char date[9] = {};
  _strdate(date);
  EXPECT_STREQ(date, expected);
}

// From a fixed local time: the time as hours, minutes and seconds, two digits each, separated by
// colons, on the 24-hour clock; the date as month, day and year, two digits each, separated by
// slashes.
TEST(TimeText, FixedLocalTimeGivesTwoDigitFieldsInOrder) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* time;
    const char* date;
  };
  const Case cases[] = {
      {2026, 12, 21, 9, 5, 7, "09:05:07", "12/21/26"},
      {2000, 1, 2, 23, 59, 58, "23:59:58", "01/02/00"},
      {1999, 10, 31, 0, 0, 0, "00:00:00", "10/31/99"},
      {2031, 7, 4, 13, 40, 21, "13:40:21", "07/04/31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    std::tm fixed{};
    // std::tm counts years from 1900 and months from 0: December 2026 is stored as 126 and 11, and
    // the year 2000 as 100, which must still print as "00".
    fixed.tm_year = c.year - 1900;
    fixed.tm_mon = c.month - 1;
    fixed.tm_mday = c.day;
    fixed.tm_hour = c.hour;
    fixed.tm_min = c.minute;
    fixed.tm_sec = c.second;
    platform::time::SetLocalTimeForTesting([fixed] { return fixed; });
    char time[9] = {};
    char date[9] = {};
    _strtime(time);
    _strdate(date);
    EXPECT_STREQ(time, c.time);
    EXPECT_STREQ(date, c.date);
  }
  platform::time::SetLocalTimeForTesting({});
}

TEST(MillisecondClock, AdvancesAndCanBeReplacedForTests) {
  const DWORD a = timeGetTime();
  const DWORD b = timeGetTime();
  // Unsigned subtraction gives the elapsed time even if the counter wraps between the calls.
  EXPECT_LE(static_cast<DWORD>(b - a), 1000u);

  DWORD fake = 0xFFFFFFF0u;
  // Captured by reference, so the change to `fake` below reaches the next call.
  platform::time::SetClockForTesting([&] { return fake; });
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
  fake += 0x20;  // wraps past zero
  EXPECT_EQ(timeGetTime(), 0x10u);
  platform::time::SetClockForTesting({});
  EXPECT_NE(timeGetTime(), 0x10u);
}

}  // namespace
