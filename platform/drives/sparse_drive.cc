/*
 * Stores a drive's content as a map of extents keyed by first sector, where a gap means sectors of
 * 00h. Write first carves the target sectors out of the map, then adds them back one by one, and
 * finally joins the last one to what follows. Read starts from zeros and lays the overlapping
 * extents over them.
 */
#include "platform/drives/sparse_drive.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zeb {

SparseDrive::SparseDrive(uint64_t sector_count, uint32_t sector_size)
    : sector_count_(sector_count), sector_size_(sector_size) {}

uint64_t SparseDrive::StoredSectors() const {
  uint64_t sectors = 0;
  for (const auto& [start, extent] : extents_) sectors += extent.count;
  return sectors;
}

uint8_t SparseDrive::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  std::memset(data, 0, size_t{count} * sector_size_);
  // upper_bound finds the first extent that starts after lba; the one before it may still reach
  // into the request, so the walk starts there.
  auto it = extents_.upper_bound(lba);
  if (it != extents_.begin()) --it;
  const uint64_t end = lba + count;
  for (; it != extents_.end() && it->first < end; ++it) {
    const uint64_t first = std::max(it->first, lba);
    const uint64_t last = std::min(it->first + it->second.count, end);  // exclusive
    // The extent stepped back to may end before lba.
    if (first >= last) continue;
    uint8_t* out = data + (first - lba) * sector_size_;
    if (it->second.bytes.empty()) {
      std::memset(out, it->second.fill, (last - first) * sector_size_);
    } else {
      std::memcpy(out, it->second.bytes.data(), sector_size_);
    }
  }
  return 0;
}

void SparseDrive::Carve(uint64_t first, uint64_t count) {
  const uint64_t end = first + count;
  auto it = extents_.upper_bound(first);
  if (it != extents_.begin()) --it;
  while (it != extents_.end() && it->first < end) {
    const uint64_t start = it->first;
    const uint64_t stop = start + it->second.count;
    if (stop <= first) {
      ++it;
      continue;
    }
    // Moved out before the erase, because the head or tail put back below still needs its fill.
    Extent extent = std::move(it->second);
    it = extents_.erase(it);
    // Single sectors lie wholly inside; only runs can reach outside the carved range.
    if (start < first) extents_[start] = Extent{first - start, extent.fill, {}};
    // The tail starts at `end`, so the loop stops on it. Carving 5 sectors at 10 from a run of 0
    // to 99 leaves 0 to 9 and 15 to 99.
    if (stop > end) it = extents_.emplace(end, Extent{stop - end, extent.fill, {}}).first;
  }
}

void SparseDrive::AddFill(uint64_t sector, uint8_t fill) {
  auto it = extents_.lower_bound(sector);
  if (it != extents_.begin()) {
    auto before = std::prev(it);
    Extent& run = before->second;
    if (run.bytes.empty() && run.fill == fill && before->first + run.count == sector) {
      ++run.count;
      return;
    }
  }
  // The sector must have been carved before: emplace_hint changes nothing when the key exists.
  extents_.emplace_hint(it, sector, Extent{1, fill, {}});
}

void SparseDrive::JoinWithNext(uint64_t sector) {
  auto it = extents_.upper_bound(sector);
  if (it == extents_.begin()) return;
  auto run = std::prev(it);
  // If `sector` itself is not stored, `run` is an earlier extent, and the adjacency test below
  // fails because of the gap.
  if (it == extents_.end() || !run->second.bytes.empty() || !it->second.bytes.empty()) return;
  if (run->first + run->second.count != it->first || run->second.fill != it->second.fill) return;
  run->second.count += it->second.count;
  extents_.erase(it);
}

uint8_t SparseDrive::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  // Without this, lba + count - 1 would name the sector before the request, or wrap at lba 0.
  if (count == 0) return 0;
  Carve(lba, count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* sector = data + size_t{k} * sector_size_;
    const bool uniform =
        std::all_of(sector, sector + sector_size_, [&](uint8_t b) { return b == sector[0]; });
    // A sector of 00h bytes takes neither branch: Carve has already left the gap that reads as
    // zeros.
    if (!uniform) {
      extents_[lba + k] = Extent{1, 0, std::vector<uint8_t>(sector, sector + sector_size_)};
    } else if (sector[0] != 0) {
      AddFill(lba + k, sector[0]);
    }
  }
  // AddFill joins only backwards. With runs of one byte on 0 to 9 and 11 to 19, writing that byte
  // to 10 extends the first to 0 to 10, and this call makes it 0 to 19.
  JoinWithNext(lba + count - 1);
  return 0;
}

}  // namespace zeb
