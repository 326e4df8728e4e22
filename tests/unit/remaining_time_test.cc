// The text forms of the remaining time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/progress.h"

namespace zeb {
namespace {

TEST(RemainingTimeTest, TheFirstFormThatApplies) {
  struct Case {
    double seconds;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.0, "0 secs"},
      {0.4, "0 secs"},
      {9.99, "9 secs"},
      {45.9, "45 secs"},
      {59.9, "59 secs"},
      {60.0, "1:00 m"},
      {67.0, "1:07 m"},  // seconds below 10 with a leading 0
      {125.0, "2:05 m"},
      {725.5, "12:05 m"},
      {3599.99, "59:59 m"},
      {3600.0, "1:00 h"},
      {3725.0, "1:02 h"},  // minutes below 10 with a leading 0
      {3600.0 * 13 + 60 * 45 + 59, "13:45 h"},
      {86399.9, "23:59 h"},
      {86400.0, "1 d 0"},
      {100000.0, "1 d 3"},  // 1 d 3 h 46 min 40 s: no unit after the hours
      {86400.0 * 2 + 3600 * 23 + 3599, "2 d 23"},
      {86400.0 * 365, "365 d 0"},
      {1e15, "11574074074 d 1"},  // far beyond any run, still exact whole numbers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRemainingTime(c.seconds), c.text) << c.seconds << " s";
  }
}

// Written from column 72, the text must end by column 79: column 80 belongs to the keep-alive
// refresh, and a character there would move the cursor to the next row.
TEST(RemainingTimeTest, TheFieldKeepsToEightColumns) {
  struct Case {
    double seconds;
    std::string text;
  };
  const std::vector<Case> cases = {
      {45.9, "45 secs"},
      {3600.0 * 23 + 60 * 59, "23:59 h"},
      {86400.0 * 999 + 3600 * 23, "999 d 23"},  // eight characters: the whole form
      {86400.0 * 9999 + 3600 * 5, "9999 d 5"},
      {86400.0 * 1007 + 3600 * 12, "1007 d"},  // "1007 d 12" would reach column 80
      {86400.0 * 999999 + 3600 * 23, "999999 d"},
      {86400.0 * 1000000, ""},  // not even the days fit
      {1e15, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemainingTimeField(c.seconds), c.text) << c.seconds << " s";
  }
}

}  // namespace
}  // namespace zeb
