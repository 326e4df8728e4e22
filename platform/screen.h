// The 80x25 text screen of the PC: code page 437 cells and a cursor.
//
// One model serves both PCs: the Linux host renders it to a terminal, the simulated PC shows it
// to tests. It knows nothing of colours; the screen keeps those it was found with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

using ScreenRow = std::array<uint8_t, kScreenColumns>;

// Told of every row that scrolls off the top, oldest first, before the screen moves up.
class ScrollObserver {
 public:
  virtual ~ScrollObserver() = default;
  virtual void RowScrolledOff(const ScreenRow& row) = 0;
};

// Told of every row once it is finished: when the cursor leaves it downwards, by a line feed or
// by a wrap after column 80, before the screen scrolls. The cursor never moves up, so a finished
// row never changes again; every row the program wrote is told exactly once this way, except the
// one the cursor still stands on at the end.
class RowObserver {
 public:
  virtual ~RowObserver() = default;
  virtual void RowFinished(const ScreenRow& row) = 0;
};

class ScreenModel {
 public:
  ScreenModel();

  // Writes one byte at the cursor. 0Dh: cursor to column 1; 0Ah: one row down, same column;
  // 08h: one column left, nothing erased (stops at column 1); any other code is a character,
  // put at the cursor, which advances; a character in column 80 wraps to column 1 of the next
  // row. Moving down from the bottom row scrolls the screen up by one row.
  void Put(uint8_t code);
  // The same as Put for each byte of `text` in turn. Characters that stay short of column 80 go
  // into the row in one piece: this is the path of every output, once per block of a run.
  void PutText(std::string_view text);

  // Moves the cursor to a column (1 to 80) of its row.
  void MoveToColumn(int column);
  // Blanks the row from the cursor to column 80; the cursor stays.
  void ClearToEndOfRow();
  // Blanks the whole screen and puts the cursor at row 1, column 1.
  void Clear();

  // Cursor position, counting from 1.
  int CursorRow() const { return row_ + 1; }
  int CursorColumn() const { return column_ + 1; }

  // Rows count from 1.
  const ScreenRow& Row(int row) const { return cells_[row - 1]; }
  // A row as code page 437 text without trailing blanks.
  std::string RowText(int row) const;

  // Grows with every change of a cell or of the cursor, so a renderer can skip idle frames.
  uint64_t Generation() const { return generation_; }

  void SetScrollObserver(ScrollObserver* observer) { observer_ = observer; }
  void SetRowObserver(RowObserver* observer) { row_observer_ = observer; }

 private:
  void LineFeed();

  std::array<ScreenRow, kScreenRows> cells_;
  int row_ = 0;
  int column_ = 0;
  uint64_t generation_ = 0;
  ScrollObserver* observer_ = nullptr;
  RowObserver* row_observer_ = nullptr;
};

}  // namespace zeb
