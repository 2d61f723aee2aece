#include "platform/time/time_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>

namespace {

TEST(TimeText, TimeAndDateHaveTheRunTimeShape) {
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

TEST(MillisecondClock, AdvancesAndCanBeReplacedForTests) {
  const DWORD a = timeGetTime();
  const DWORD b = timeGetTime();
  EXPECT_LE(static_cast<DWORD>(b - a), 1000u);

  DWORD fake = 0xFFFFFFF0u;
  platform::time::SetClockForTesting([&] { return fake; });
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
  fake += 0x20;  // wraps past zero
  EXPECT_EQ(timeGetTime(), 0x10u);
  platform::time::SetClockForTesting({});
  EXPECT_NE(timeGetTime(), 0x10u);
}

}  // namespace
