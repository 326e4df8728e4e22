#include "platform/pc_observer.h"

#include <string_view>

#include "platform/cp437.h"

namespace zeb {

std::string RowUtf8(const ScreenRow& row) {
  size_t end = row.size();
  while (end > 0 && row[end - 1] == ' ') --end;
  return DecodeCp437(std::string_view(reinterpret_cast<const char*>(row.data()), end));
}

}  // namespace zeb
