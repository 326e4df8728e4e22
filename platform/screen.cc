/*
 * Turns a byte stream into cell writes, with the cursor held as zero-based indices. PutText copies
 * runs of plain characters itself and leaves control bytes and column 80 to Put, so wrapping and
 * scrolling go only through LineFeed, which calls the observers.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstddef>

namespace zeb {

namespace {
constexpr uint8_t kBlank = ' ';

bool IsControl(uint8_t code) {
  return code == '\r' || code == '\n' || code == '\b';
}
}  // namespace

ScreenModel::ScreenModel() {
  Clear();
}

void ScreenModel::Clear() {
  for (auto& row : cells_) row.fill(kBlank);
  row_ = 0;
  column_ = 0;
  ++generation_;
}

// Both observers are called before any cell moves: on the bottom row the finished row is still at
// index 24 and the departing one at index 0. There row_ stays 24.
void ScreenModel::LineFeed() {
  if (row_observer_ != nullptr) row_observer_->RowFinished(cells_[row_]);
  if (row_ < kScreenRows - 1) {
    ++row_;
    return;
  }
  if (observer_ != nullptr) observer_->RowScrolledOff(cells_[0]);
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_[kScreenRows - 1].fill(kBlank);
}

void ScreenModel::Put(uint8_t code) {
  ++generation_;
  switch (code) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    default:
      cells_[row_][column_] = code;
      if (++column_ == kScreenColumns) {
        column_ = 0;
        LineFeed();
      }
  }
}

void ScreenModel::PutText(std::string_view text) {
  const auto* next = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = next + text.size();
  while (next < end) {
    // Characters up to column 79 need no wrap; the one for column 80 and the control characters
    // take the way of Put.
    const std::ptrdiff_t room = kScreenColumns - 1 - column_;
    // With column_ at 75 and ten plain characters, room is 4: cells 75 to 78 are copied, Put fills
    // cell 79 and wraps, and the next pass copies the other five.
    const uint8_t* const limit = end - next < room ? end : next + room;
    const uint8_t* run_end = next;
    while (run_end < limit && !IsControl(*run_end)) ++run_end;
    if (run_end == next) {
      Put(*next++);
      continue;
    }
    std::copy(next, run_end, cells_[row_].begin() + column_);
    column_ += static_cast<int>(run_end - next);
    ++generation_;
    next = run_end;
  }
}

void ScreenModel::MoveToColumn(int column) {
  column_ = std::clamp(column, 1, kScreenColumns) - 1;
  ++generation_;
}

void ScreenModel::ClearToEndOfRow() {
  std::fill(cells_[row_].begin() + column_, cells_[row_].end(), kBlank);
  ++generation_;
}

// A wholly blank row gives an empty string.
std::string ScreenModel::RowText(int row) const {
  const ScreenRow& cells = Row(row);
  int end = kScreenColumns;
  while (end > 0 && cells[end - 1] == kBlank) --end;
  return std::string(cells.begin(), cells.begin() + end);
}

}  // namespace zeb
