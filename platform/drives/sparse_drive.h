// A simulated drive that keeps only the sectors written to it.
//
// Any size up to 2^63 - 1 sectors: a sector never written reads as 00h bytes and takes no
// memory; a sector written with all bytes equal is kept as that one byte (all 00h: not kept at
// all). Every request succeeds; faults and timing are layers on top (fault_layer.h,
// timing_layer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/drive.h"

namespace zeb {

class SparseDrive : public Drive {
 public:
  static constexpr uint64_t kMaxSectors = (uint64_t{1} << 63) - 1;

  // sector_count <= kMaxSectors; sector_size > 0.
  SparseDrive(uint64_t sector_count, uint32_t sector_size);

  uint64_t SectorCount() const override { return sector_count_; }
  uint32_t SectorSize() const override { return sector_size_; }
  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override;
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override;
  uint8_t Verify(uint64_t, uint32_t) override { return 0; }

  // Sectors that hold something other than 00h bytes.
  size_t StoredSectors() const { return sectors_.size(); }

 private:
  uint64_t sector_count_;
  uint32_t sector_size_;
  // A sector's bytes, or a single byte when all its bytes are equal.
  std::map<uint64_t, std::vector<uint8_t>> sectors_;
};

}  // namespace zeb
