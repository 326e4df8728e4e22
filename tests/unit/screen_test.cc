// The 80x25 screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"

namespace zeb {
namespace {

void Write(ScreenModel& s, const std::string& text) {
  for (char c : text) s.Put(static_cast<uint8_t>(c));
}

struct Recorder : ScrollObserver {
  std::vector<std::string> rows;
  void RowScrolledOff(const ScreenRow& row) override {
    std::string text(row.begin(), row.end());
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
};

TEST(Screen, StartsBlankWithCursorHome) {
  ScreenModel s;
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.RowText(25), "");
}

TEST(Screen, ControlCharacters) {
  ScreenModel s;
  Write(s, "abc\b");
  EXPECT_EQ(s.CursorColumn(), 3);
  EXPECT_EQ(s.RowText(1), "abc");  // backspace erases nothing
  Write(s, "X\rY\n");
  EXPECT_EQ(s.RowText(1), "YbX");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 2);  // line feed keeps the column
  Write(s, "\r\b");
  EXPECT_EQ(s.CursorColumn(), 1);  // never left of column 1
}

TEST(Screen, WrapsAtColumn80AndScrollsAtTheBottom) {
  ScreenModel s;
  Recorder recorder;
  s.SetScrollObserver(&recorder);
  Write(s, std::string(80, 'x'));
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 1);
  for (int i = 0; i < 24; ++i) Write(s, "\r\n");
  ASSERT_EQ(recorder.rows.size(), 1u);
  EXPECT_EQ(recorder.rows[0], std::string(80, 'x'));
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(Screen, ClearToEndAndMoveToColumn) {
  ScreenModel s;
  Write(s, "0123456789");
  s.MoveToColumn(4);
  s.ClearToEndOfRow();
  EXPECT_EQ(s.RowText(1), "012");
  EXPECT_EQ(s.CursorColumn(), 4);
  s.MoveToColumn(80);
  s.ClearToEndOfRow();
  EXPECT_EQ(s.CursorColumn(), 80);  // clearing does not wrap
}

}  // namespace
}  // namespace zeb
