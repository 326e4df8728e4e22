// The 80x25 screen model.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// Feeds text to the screen model byte by byte and checks the cursor, the row texts and the two
// observers. One observer is told when the cursor leaves a row, the other when a row scrolls off
// the top; both record the row's text at that moment. Rows and columns count from 1.
void Write(ScreenModel& s, const std::string& text) {
  for (char c : text) s.Put(static_cast<uint8_t>(c));
}

// A row's text without its trailing blanks.
std::string Trimmed(const ScreenRow& row) {
  std::string text(row.begin(), row.end());
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Recorder : ScrollObserver {
  std::vector<std::string> rows;
  void RowScrolledOff(const ScreenRow& row) override { rows.push_back(Trimmed(row)); }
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
  // `X` replaces the `c` under the cursor, then `Y` replaces the `a` after the carriage return.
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
  // The 80th character wraps at once, without waiting for an 81st.
  Write(s, std::string(80, 'x'));
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 1);
  // From row 2, 23 line feeds reach row 25 and the 24th scrolls row 1 off.
  for (int i = 0; i < 24; ++i) Write(s, "\r\n");
  ASSERT_EQ(recorder.rows.size(), 1u);
  EXPECT_EQ(recorder.rows[0], std::string(80, 'x'));
  EXPECT_EQ(s.CursorRow(), 25);
}

struct FinishedRows : RowObserver {
  std::vector<std::string> rows;
  void RowFinished(const ScreenRow& row) override { rows.push_back(Trimmed(row)); }
};

TEST(Screen, EachRowIsFinishedOnceWhenTheCursorLeavesIt) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string> finished;
  };
  // A row is reported as it finally stands: `z` over `xy` over `abc` leaves `zyc`. After a bare
  // line feed `cd` starts at column 3, hence its two blanks.
  const std::vector<Case> cases = {
      {"redrawn in place, then ended", "abc\rxy\rz\r\n", {"zyc"}},
      {"line feed keeps the column", "ab\ncd\r\n", {"ab", "  cd"}},
      {"empty rows count", "a\r\n\r\n\r\nb", {"a", "", ""}},
      {"a wrap finishes the row", std::string(80, 'w') + "x", {std::string(80, 'w')}},
      {"the row the cursor stands on is not finished", "abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel s;
    FinishedRows finished;
    s.SetRowObserver(&finished);
    Write(s, c.output);
    EXPECT_EQ(finished.rows, c.finished);
  }
}

TEST(Screen, RowsAreFinishedBeforeTheyScrollOff) {
  ScreenModel s;
  FinishedRows finished;
  Recorder scrolled;
  s.SetRowObserver(&finished);
  s.SetScrollObserver(&scrolled);
  // The first 24 line ends bring the cursor to row 25 and the other 6 each scroll one row off.
  for (int i = 0; i < 30; ++i) Write(s, "row " + std::to_string(i) + "\r\n");
  ASSERT_EQ(finished.rows.size(), 30u);
  ASSERT_EQ(scrolled.rows.size(), 6u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(finished.rows[i], "row " + std::to_string(i));
  // What scrolled off was finished before, unchanged.
  for (size_t i = 0; i < scrolled.rows.size(); ++i) EXPECT_EQ(scrolled.rows[i], finished.rows[i]);
}

TEST(Screen, ClearToEndAndMoveToColumn) {
  ScreenModel s;
  Write(s, "0123456789");
  // Column 4 holds the `3`, and clearing includes the cursor's own column, so `012` remains.
  s.MoveToColumn(4);
  s.ClearToEndOfRow();
  EXPECT_EQ(s.RowText(1), "012");
  EXPECT_EQ(s.CursorColumn(), 4);
  // Putting a blank at column 80 would wrap the cursor to the next row, so clearing must not act
  // like ordinary output.
  s.MoveToColumn(80);
  s.ClearToEndOfRow();
  EXPECT_EQ(s.CursorColumn(), 80);  // clearing does not wrap
}

}  // namespace
}  // namespace zeb
