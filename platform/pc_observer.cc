/*
 * Decodes a row's code page 437 cells to UTF-8, then drops the trailing spaces.
 */
#include "platform/pc_observer.h"

#include <string_view>

#include "platform/cp437.h"

namespace zeb {

std::string RowUtf8(const ScreenRow& row) {
  std::string text =
      DecodeCp437(std::string_view(reinterpret_cast<const char*>(row.data()), row.size()));
  // In a blank row nothing is found; npos plus 1 wraps to 0 and the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace zeb
