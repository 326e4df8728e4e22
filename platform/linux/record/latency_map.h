// How long each transfer of a run took, kept in two bounded forms for the report and the
// surface picture of the erasure certificate:
//   - per request kind (read, write, verify), how many requests fell into each latency class
//     (< 5, < 20, < 50, < 150, < 500, >= 500 ms) and how many failed;
//   - per region of the run's range (kRegions of them, whatever the disk's size), the slowest
//     request that touched it and whether one failed there.
// Fed from the PC's observed BIOS calls; the range is read from the RunState at the first
// transfer of the run's drive, so calls before the dialog settled it count only in the classes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver/run_state.h"
#include "platform/pc_observer.h"

namespace zeb {

// The upper bounds of the classes in milliseconds; a request of kLatencyBoundsMs.back() or more
// is in the last class.
inline constexpr std::array<int, 5> kLatencyBoundsMs = {5, 20, 50, 150, 500};
inline constexpr size_t kLatencyClasses = kLatencyBoundsMs.size() + 1;

// The class of a request that took `ns` nanoseconds: 0 for < 5 ms ... 5 for >= 500 ms.
size_t LatencyClass(int64_t ns);

struct LatencyCounts {
  std::array<uint64_t, kLatencyClasses> classes{};  // requests that succeeded, by class
  uint64_t failed = 0;
};

struct LatencyRegion {
  int64_t slowest_ns = -1;  // -1: no request touched it
  bool failed = false;
};

class LatencyMap final : public PcObserver {
 public:
  static constexpr size_t kRegions = 4096;

  // The state is read for the run's drive and range; null: every drive's calls are counted and
  // no regions are kept.
  explicit LatencyMap(const RunState* state = nullptr) : state_(state) {}

  void BiosCallFinished(const BiosCall& call) override;

  // By BIOS function: 42h read, 43h write, 44h verify.
  const LatencyCounts& Counts(uint8_t function) const;
  // Empty until the run's first transfer on its drive.
  const std::vector<LatencyRegion>& Regions() const { return regions_; }
  int Drive() const { return drive_; }
  uint64_t FirstSector() const { return first_; }
  uint64_t LastSector() const { return last_; }
  // The region that sector `lba` of the range lies in.
  size_t RegionOf(uint64_t lba) const;

 private:
  void StartRegions();

  const RunState* state_;
  std::array<LatencyCounts, 3> counts_{};
  std::vector<LatencyRegion> regions_;
  int drive_ = -1;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

}  // namespace zeb
