// A small terminal emulator for tests of what the Linux host writes to its terminal.
//
// It knows exactly the sequences the host may send (CR, LF, BEL, CSI n A/B/G, CSI K,
// CSI ? 25 l/h) and fails the test on any other. Like xterm it keeps a pending wrap after a
// character in the last column, so clearing there erases that character, and a line feed at the
// bottom row moves the top row into the scrollback.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeb::testing_support {

class FakeTerminal {
 public:
  FakeTerminal(int rows, int columns);

  void Feed(std::string_view bytes);

  // Rows count from 0 at the top of the visible screen; text as UTF-8, trailing blanks dropped.
  std::string Row(int row) const;
  // Puts text on a row as if an earlier program had written it.
  void SetRow(int row, std::string_view utf8);
  // Rows that scrolled off the top, oldest first.
  std::vector<std::string> Scrollback() const;
  // Scrollback and screen together, trailing empty screen rows dropped.
  std::vector<std::string> Everything() const;

  void PlaceCursor(int row, int column);
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  bool CursorVisible() const { return cursor_visible_; }
  int Bells() const { return bells_; }

  // As xterm does: rows leave at the bottom while they are below the cursor, then at the top into
  // the scrollback; columns are cut or padded, never rewrapped.
  void Resize(int rows, int columns);

 private:
  void Put(char32_t code_point);
  void LineFeed();
  void Csi(std::string_view parameters, char final_byte);

  int rows_;
  int columns_;
  std::vector<std::u32string> cells_;
  std::vector<std::u32string> scrollback_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::string pending_;  // an unfinished escape sequence or UTF-8 character
};

}  // namespace zeb::testing_support
