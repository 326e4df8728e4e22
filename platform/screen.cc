#include "platform/screen.h"

#include <algorithm>

namespace zeb {

namespace {
constexpr uint8_t kBlank = ' ';
}

ScreenModel::ScreenModel() { Clear(); }

void ScreenModel::Clear() {
  for (auto& row : cells_) row.fill(kBlank);
  row_ = 0;
  column_ = 0;
  ++generation_;
}

void ScreenModel::LineFeed() {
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

void ScreenModel::MoveToColumn(int column) {
  column_ = std::clamp(column, 1, kScreenColumns) - 1;
  ++generation_;
}

void ScreenModel::ClearToEndOfRow() {
  std::fill(cells_[row_].begin() + column_, cells_[row_].end(), kBlank);
  ++generation_;
}

std::string ScreenModel::RowText(int row) const {
  const ScreenRow& cells = Row(row);
  int end = kScreenColumns;
  while (end > 0 && cells[end - 1] == kBlank) --end;
  return std::string(cells.begin(), cells.begin() + end);
}

}  // namespace zeb
