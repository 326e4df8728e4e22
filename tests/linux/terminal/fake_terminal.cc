/*
 * Interprets a byte stream into a grid of code points, a cursor and a scrollback, which tests read
 * back as UTF-8. Feed splits the bytes and hands sequences to Csi, line feeds to LineFeed and
 * characters to Put, while an unfinished tail waits in pending_ for the next call. They share the
 * cursor and wrap_pending_, which tells "just filled the last column" from "standing on it".
 * cells_ holds rows_ rows of columns_ cells, and the cursor has to stay inside them because the
 * cells are indexed unchecked.
 */
#include "tests/linux/terminal/fake_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zeb::testing_support {
namespace {

// The lead byte carries the length and the top bits, each following byte six more: U+00E4 gives
// 0xC0 | 3 and 0x80 | 0x24, that is C3 A4.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A blank written at the end of a row cannot be told from a cell never written; a blank row gives
// an empty string.
std::string Trimmed(const std::u32string& row) {
  size_t end = row.size();
  while (end > 0 && row[end - 1] == U' ') --end;
  return Utf8(row.substr(0, end));
}

// Length of the UTF-8 character that starts with `lead`.
size_t Utf8Length(unsigned char lead) {
  // A continuation byte in lead position counts as length 1, so Feed stores it as a character of
  // its own value instead of waiting for more.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

FakeTerminal::FakeTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows, std::u32string(columns, U' ')) {}

std::string FakeTerminal::Row(int row) const {
  return Trimmed(cells_[row]);
}

void FakeTerminal::SetRow(int row, std::string_view utf8) {
  const int saved_row = cursor_row_;
  const int saved_column = cursor_column_;
  cursor_row_ = row;
  cursor_column_ = 0;
  cells_[row].assign(columns_, U' ');
  Feed(utf8);
  cursor_row_ = saved_row;
  cursor_column_ = saved_column;
  // Text that fills the row exactly leaves a wrap pending, which must not carry over to the
  // restored cursor.
  wrap_pending_ = false;
}

std::vector<std::string> FakeTerminal::Scrollback() const {
  std::vector<std::string> rows;
  for (const auto& row : scrollback_) rows.push_back(Trimmed(row));
  return rows;
}

std::vector<std::string> FakeTerminal::Everything() const {
  std::vector<std::string> rows = Scrollback();
  for (int r = 0; r < rows_; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

void FakeTerminal::PlaceCursor(int row, int column) {
  cursor_row_ = row;
  cursor_column_ = column;
  wrap_pending_ = false;
}

void FakeTerminal::Resize(int rows, int columns) {
  while (rows_ > rows) {
    // The cursor's row is never dropped. From 25 to 20 rows with the cursor on row 24, all five
    // passes go to the scrollback and the cursor ends on row 19; with the cursor on row 10, the
    // five bottom rows are discarded.
    if (cursor_row_ < rows_ - 1) {
      cells_.pop_back();
    } else {
      scrollback_.push_back(cells_.front());
      cells_.erase(cells_.begin());
      --cursor_row_;
    }
    --rows_;
  }
  while (rows_ < rows) {
    cells_.emplace_back(columns_, U' ');
    ++rows_;
  }
  // Rows added above still have the old width, so this loop has to come after them and before
  // columns_ changes.
  for (auto& row : cells_) row.resize(columns, U' ');
  columns_ = columns;
  cursor_column_ = std::min(cursor_column_, columns_ - 1);
  wrap_pending_ = false;
}

// The column stays as it is; only CR returns it to 0. On the bottom row the cursor keeps its row
// number and the text moves up under it.
void FakeTerminal::LineFeed() {
  if (cursor_row_ < rows_ - 1) {
    ++cursor_row_;
    return;
  }
  scrollback_.push_back(cells_.front());
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, U' ');
}

void FakeTerminal::Put(char32_t code_point) {
  // The wrap waits for the next character, so a full row followed by CR LF moves down one row, not
  // two.
  if (wrap_pending_) {
    wrap_pending_ = false;
    cursor_column_ = 0;
    LineFeed();
  }
  cells_[cursor_row_][cursor_column_] = code_point;
  if (cursor_column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++cursor_column_;
  }
}

void FakeTerminal::Csi(std::string_view parameters, char final_byte) {
  if (parameters == "?25" && (final_byte == 'l' || final_byte == 'h')) {
    cursor_visible_ = final_byte == 'h';
    return;
  }
  int n = parameters.empty() ? 1 : std::stoi(std::string(parameters));
  switch (final_byte) {
    case 'A':
      cursor_row_ = std::max(0, cursor_row_ - n);
      break;
    case 'B':
      cursor_row_ = std::min(rows_ - 1, cursor_row_ + n);
      break;
    case 'G':
      // The parameter counts from 1, the field from 0: on 80 columns, 1 gives 0 and 200 gives 79.
      cursor_column_ = std::clamp(n, 1, columns_) - 1;
      break;
    case 'K':
      // ASSERT_TRUE leaves the function when it fails, so an erase of another kind changes no
      // cell.
      ASSERT_TRUE(parameters.empty()) << "CSI " << parameters << "K";
      std::fill(cells_[cursor_row_].begin() + cursor_column_, cells_[cursor_row_].end(), U' ');
      return;  // like xterm, clearing keeps a pending wrap
    default:
      ADD_FAILURE() << "unexpected sequence CSI " << parameters << final_byte;
  }
  wrap_pending_ = false;
}

void FakeTerminal::Feed(std::string_view bytes) {
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    const auto b = static_cast<unsigned char>(pending_[i]);
    if (b == 0x1B) {
      // Leaving the loop with i on the first byte of an unfinished item keeps that item whole for
      // the next Feed.
      if (i + 1 >= pending_.size()) break;
      if (pending_[i + 1] != '[') {
        ADD_FAILURE() << "unexpected escape " << pending_[i + 1];
        i += 2;
        continue;
      }
      // Parameters run up to the first byte from 0x40 to 0x7E: in ESC [ 80G they are "80" and the
      // final byte is G.
      size_t end = i + 2;
      while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) ++end;
      if (end >= pending_.size()) break;
      Csi(std::string_view(pending_).substr(i + 2, end - i - 2), pending_[end]);
      i = end + 1;
    } else if (b == '\r') {
      cursor_column_ = 0;
      wrap_pending_ = false;
      ++i;
    } else if (b == '\n') {
      wrap_pending_ = false;
      LineFeed();
      ++i;
    } else if (b == 0x07) {
      ++bells_;
      ++i;
    } else if (b < 0x20) {
      ADD_FAILURE() << "unexpected control code " << static_cast<int>(b);
      ++i;
    } else {
      const size_t length = Utf8Length(b);
      if (i + length > pending_.size()) break;
      // The shift leaves only the lead's payload bits: for length 3 the mask is 0x0F, so E2 82 AC
      // grows from 0x2 over 0x82 to 0x20AC.
      char32_t code_point = length == 1 ? b : (b & (0xFF >> (length + 1)));
      for (size_t k = 1; k < length; ++k) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(pending_[i + k]) & 0x3F);
      }
      Put(code_point);
      i += length;
    }
  }
  pending_.erase(0, i);
}

}  // namespace zeb::testing_support
