#include "platform/linux/terminal/terminal_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"

namespace zeb {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

bool Blank(uint8_t code) {
  return code == ' ' || code == 0;
}

int TextLength(const ScreenRow& row) {
  int length = kScreenColumns;
  while (length > 0 && Blank(row[length - 1])) --length;
  return length;
}

// Screen rows in use: down to the cursor's row or to the last row with text.
int RowsInUse(const ScreenModel& model) {
  for (int row = kScreenRows; row > model.CursorRow(); --row) {
    if (TextLength(model.Row(row)) > 0) return row;
  }
  return model.CursorRow();
}

void AppendCsi(std::string& out, int number, char final_byte) {
  out += "\x1b[";
  out += std::to_string(number);
  out += final_byte;
}

}  // namespace

void TerminalRenderer::MoveToRow(int row, std::string& out) {
  if (row >= materialized_) {
    // A new row: line feeds from the last existing one, scrolling the terminal at its bottom.
    MoveToRow(materialized_ - 1, out);
    for (; cursor_row_ < row; ++cursor_row_) out += "\r\n";
    materialized_ = row + 1;
    return;
  }
  if (row == cursor_row_) return;
  // The carriage return first ends a pending wrap after a row that filled the last column.
  out += '\r';
  AppendCsi(out, std::abs(row - cursor_row_), row < cursor_row_ ? 'A' : 'B');
  cursor_row_ = row;
}

void TerminalRenderer::AppendRow(const ScreenRow& row, int width, std::string& out) const {
  const int length = std::min(TextLength(row), width);
  out += '\r';
  for (int column = 0; column < length; ++column) out += Cp437ToUtf8(row[column]);
  // Clearing after a row that fills the terminal's last column would erase that column.
  if (length < width) out += "\x1b[K";
}

void TerminalRenderer::AppendFrame(const ScreenModel& model, TerminalSize size, std::string& out) {
  const int height = size.rows > 0 ? size.rows : kScreenRows;
  const int width = size.columns > 0 ? size.columns : kScreenColumns;
  const int scrolled = static_cast<int>(scrolled_.size());
  // The frame covers the rows that scrolled off since the last one, then the screen's rows.
  const int total = scrolled + RowsInUse(model);
  const auto row_at = [&](int t) -> const ScreenRow& {
    return t < scrolled ? scrolled_[t] : model.Row(t - scrolled + 1);
  };
  // Rows above the terminal's top can no longer be reached (a terminal lower than the screen).
  const int top = std::max(0, materialized_ - height);

  out += kHideCursor;
  for (int t = top; t < total; ++t) {
    const ScreenRow& row = row_at(t);
    if (t < materialized_ && known_[t] && shown_[t] == row) continue;
    MoveToRow(t, out);
    AppendRow(row, width, out);
    if (t < kScreenRows) {
      shown_[t] = row;
      known_[t] = true;
    }
  }

  if (scrolled > 0) {
    // The screen's top row moves down by the rows that scrolled off.
    std::array<ScreenRow, kScreenRows> shown{};
    std::array<bool, kScreenRows> known{};
    for (int i = 0; i < kScreenRows; ++i) {
      const int t = i + scrolled;
      if (t >= top && t < total) {
        shown[i] = row_at(t);
        known[i] = true;
      }
    }
    shown_ = shown;
    known_ = known;
    materialized_ -= scrolled;
    cursor_row_ -= scrolled;
    scrolled_.clear();
  }

  MoveToRow(model.CursorRow() - 1, out);
  out += '\r';
  const int column = std::min(model.CursorColumn(), width);
  if (column > 1) AppendCsi(out, column, 'G');
  out += kShowCursor;
  generation_ = model.Generation();
}

void TerminalRenderer::Restart() {
  materialized_ = 1;
  cursor_row_ = 0;
  known_.fill(false);
  generation_ = ~uint64_t{0};
}

void TerminalRenderer::AppendClosing(const ScreenModel& model, TerminalSize size,
                                     std::string& out) {
  AppendFrame(model, size, out);
  const int row = model.CursorRow() - 1;
  const bool row_written = model.CursorColumn() > 1 || TextLength(model.Row(row + 1)) > 0;
  MoveToRow(row_written ? row + 1 : row, out);
  out += '\r';
}

}  // namespace zeb
