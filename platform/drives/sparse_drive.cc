#include "platform/drives/sparse_drive.h"

#include <algorithm>
#include <cstring>

namespace zeb {

SparseDrive::SparseDrive(uint64_t sector_count, uint32_t sector_size)
    : sector_count_(sector_count), sector_size_(sector_size) {}

uint8_t SparseDrive::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  std::memset(data, 0, size_t{count} * sector_size_);
  for (auto it = sectors_.lower_bound(lba); it != sectors_.end() && it->first - lba < count; ++it) {
    uint8_t* sector = data + (it->first - lba) * sector_size_;
    const std::vector<uint8_t>& bytes = it->second;
    if (bytes.size() == 1) {
      std::memset(sector, bytes[0], sector_size_);
    } else {
      std::memcpy(sector, bytes.data(), sector_size_);
    }
  }
  return 0;
}

uint8_t SparseDrive::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* sector = data + size_t{k} * sector_size_;
    const bool uniform =
        std::all_of(sector, sector + sector_size_, [&](uint8_t b) { return b == sector[0]; });
    if (uniform && sector[0] == 0) {
      sectors_.erase(lba + k);
    } else if (uniform) {
      sectors_[lba + k] = {sector[0]};
    } else {
      sectors_[lba + k].assign(sector, sector + sector_size_);
    }
  }
  return 0;
}

}  // namespace zeb
