// Text written to the screen model in one piece lands exactly as byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"

namespace zeb {
namespace {

struct Recorder : ScrollObserver {
  std::vector<std::string> rows;
  void RowScrolledOff(const ScreenRow& row) override { rows.emplace_back(row.begin(), row.end()); }
};

// The rows that scrolled off, the 25 rows and the cursor.
std::vector<std::string> State(const ScreenModel& s, const Recorder& r) {
  std::vector<std::string> state = r.rows;
  for (int row = 1; row <= kScreenRows; ++row) state.push_back(s.RowText(row));
  state.push_back(std::to_string(s.CursorRow()) + "," + std::to_string(s.CursorColumn()));
  return state;
}

// Rows above `row` hold text, `row` itself 79 '#' (so overwritten cells show); the cursor stands
// in `column` of `row`.
void Prepare(ScreenModel& s, int row, int column) {
  for (int r = 1; r < row; ++r) {
    for (int k = 0; k < 30; ++k) s.Put(static_cast<uint8_t>('0' + r % 10));
    s.Put('\r');
    s.Put('\n');
  }
  for (int k = 0; k < 79; ++k) s.Put('#');
  s.MoveToColumn(column);
}

TEST(ScreenText, PutTextEqualsPutForEachByte) {
  struct Case {
    std::string name;
    int row;  // cursor before the text
    int column;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", 1, 1, ""},
      {"a header line", 3, 1, "Lese Festplatte 0, 64 Sektoren ab 2097088"},
      {"up to column 79", 1, 70, "123456789"},
      {"into column 80 wraps", 1, 70, "1234567890"},
      {"across column 80", 1, 75, "abcdefghij"},
      {"starting in column 80", 1, 80, "xy"},
      {"a wrap on the bottom row scrolls", 25, 60, std::string(45, 'w')},
      {"longer than two rows", 24, 1, std::string(200, 'l')},
      {"line ends", 2, 5, "eins\r\nzwei\r\n\r\ndrei"},
      {"line feed keeps the column", 10, 20, "ab\ncd"},
      {"backspace at column 1 and within the text", 4, 1, "\b\bab\bc"},
      {"line feeds at the bottom scroll", 25, 1, "unten\r\n\r\nweiter"},
      {"code page 437 bytes", 6, 1,
       "Gr\x94sse \x81"
       "ber \xdb\xff\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel whole, single;
    Recorder whole_rows, single_rows;
    whole.SetScrollObserver(&whole_rows);
    single.SetScrollObserver(&single_rows);
    Prepare(whole, c.row, c.column);
    Prepare(single, c.row, c.column);
    const uint64_t before = whole.Generation();
    whole.PutText(c.text);
    for (char ch : c.text) single.Put(static_cast<uint8_t>(ch));
    EXPECT_EQ(State(whole, whole_rows), State(single, single_rows));
    // A renderer sees every change.
    if (!c.text.empty()) {
      EXPECT_GT(whole.Generation(), before);
    }
  }
}

}  // namespace
}  // namespace zeb
