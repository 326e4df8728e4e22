/*
 * Cuts the sectors of a request out of an inclusive range.
 */
#include "platform/drives/sector_range.h"

namespace zeb {

std::vector<SectorRange> RangeWithout(const SectorRange& range, uint64_t lba, uint32_t count) {
  if (!Touches(range, lba, count)) return {range};
  const uint64_t request_last = lba + count - 1;
  std::vector<SectorRange> rest;
  // Here lba is above range.first, so lba - 1 cannot wrap below 0.
  if (range.first < lba) rest.push_back({range.first, lba - 1});
  if (range.last > request_last) rest.push_back({request_last + 1, range.last});
  return rest;
}

}  // namespace zeb
