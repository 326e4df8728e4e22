// Inclusive ranges of sector numbers and the test whether a request touches one.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb {

struct SectorRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive, >= first
};

// True when any sector of the request [lba, lba + count) lies in the range. count >= 1, and the
// request lies on a drive, so lba + count does not overflow.
inline bool Touches(const SectorRange& range, uint64_t lba, uint32_t count) {
  return lba <= range.last && range.first <= lba + count - 1;
}

// The parts of `range` outside [lba, lba + count): none, one or two ranges.
std::vector<SectorRange> RangeWithout(const SectorRange& range, uint64_t lba, uint32_t count);

}  // namespace zeb
