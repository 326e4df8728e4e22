/*
 * Counts finished transfers by kind and latency class, and marks their time and failures on the
 * regions of the run's range they touched. BiosCallFinished drives both: class counts first, then
 * the regions, which StartRegions lays out once from the run state. RegionOf maps sectors to
 * region indexes for it.
 */
#include "platform/linux/record/latency_map.h"

#include <algorithm>

namespace zeb {
namespace {

size_t KindIndex(uint8_t function) {
  return function == 0x43 ? 1 : function == 0x44 ? 2 : 0;
}

}  // namespace

size_t LatencyClass(int64_t ns) {
  for (size_t i = 0; i < kLatencyBoundsMs.size(); ++i) {
    // The bound is exclusive: exactly 5 ms is class 1.
    if (ns < static_cast<int64_t>(kLatencyBoundsMs[i]) * 1000000) return i;
  }
  return kLatencyBoundsMs.size();
}

const LatencyCounts& LatencyMap::Counts(uint8_t function) const {
  return counts_[KindIndex(function)];
}

size_t LatencyMap::RegionOf(uint64_t lba) const {
  if (regions_.empty() || lba <= first_) return 0;
  const uint64_t span = last_ - first_ + 1;
  // At most span - 1, so the index stays below regions_.size(): of 10000 sectors in 4096 regions,
  // offset 5000 gives 2048.
  const uint64_t offset = std::min(lba, last_) - first_;
  // 128-bit so that the product cannot overflow on the largest disks.
  return static_cast<size_t>(static_cast<unsigned __int128>(offset) * regions_.size() / span);
}

void LatencyMap::StartRegions() {
  if (state_ == nullptr || state_->operation == Operation::kNone ||
      state_->lastSector < state_->firstSector) {
    return;
  }
  drive_ = state_->drive;
  first_ = state_->firstSector;
  last_ = state_->lastSector;
  const uint64_t span = last_ - first_ + 1;
  // A range shorter than kRegions gets one region per sector.
  regions_.assign(static_cast<size_t>(std::min<uint64_t>(span, kRegions)), LatencyRegion{});
}

void LatencyMap::BiosCallFinished(const BiosCall& call) {
  if (!call.IsTransfer() || call.Drive() < 0) return;
  LatencyCounts& counts = counts_[KindIndex(call.function)];
  const int64_t ns = std::max<int64_t>(0, call.end_ns - call.start_ns);
  if (call.status != 0) {
    ++counts.failed;
  } else {
    ++counts.classes[LatencyClass(ns)];
  }
  // Comes before the next check so that the transfer that creates the regions is recorded too.
  if (regions_.empty() && state_ != nullptr && call.Drive() == state_->drive) StartRegions();
  if (regions_.empty() || call.Drive() != drive_ || call.count == 0) return;
  const uint64_t end = call.lba + call.count - 1;
  if (end < first_ || call.lba > last_) return;
  const size_t from = RegionOf(std::max(call.lba, first_));
  const size_t to = RegionOf(std::min(end, last_));
  for (size_t r = from; r <= to; ++r) {
    LatencyRegion& region = regions_[r];
    // Failed requests count here with their time, though not in the classes.
    region.slowest_ns = std::max(region.slowest_ns, ns);
    if (call.status != 0) region.failed = true;
  }
}

}  // namespace zeb
