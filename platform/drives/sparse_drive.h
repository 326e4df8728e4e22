// A simulated drive that keeps only the sectors written to it.
//
// Any size up to 2^63 - 1 sectors. A sector never written (or written with 00h bytes only) reads
// as 00h and takes no memory; consecutive sectors written with one and the same byte in all
// their bytes are kept as one run of that byte, so filling a large drive stays small; any other
// sector keeps its bytes. Every request succeeds; faults and timing are layers on top
// (fault_layer.h, timing_layer.h).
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
  uint64_t StoredSectors() const;
  // Pieces of storage in use: runs of one byte and single sectors of their own.
  size_t Extents() const { return extents_.size(); }

 private:
  // Sectors [start, start + count) all of `fill` (bytes empty), or one sector of its own bytes.
  struct Extent {
    uint64_t count = 1;
    uint8_t fill = 0;
    std::vector<uint8_t> bytes;
  };
  using Extents_ = std::map<uint64_t, Extent>;

  // Removes sectors [first, first + count) from the extents, cutting runs that reach outside.
  void Carve(uint64_t first, uint64_t count);
  // Adds a run of `fill` at `sector`, joined to a run of the same byte that ends just before it.
  void AddFill(uint64_t sector, uint8_t fill);
  // Joins the run at `sector` to the run of the same byte that follows it directly.
  void JoinWithNext(uint64_t sector);

  uint64_t sector_count_;
  uint32_t sector_size_;
  Extents_ extents_;  // by first sector, never overlapping
};

}  // namespace zeb
