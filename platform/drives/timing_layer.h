// The time a drive takes for each request, spent on a DriveClock.
//
// A request of n bytes (count * sector size; a verify counts like a read) takes
//   latency_ms / 1000 + n / (rate_mb_s * 1,000,000) seconds,
// plus extra_ms / 1000 for every slow range it touches. Failed requests take the same time.
#pragma once

#include <vector>

#include "platform/drives/drive_layer.h"
#include "platform/drives/sector_range.h"

namespace zeb {

struct SlowRange {
  SectorRange sectors;
  double extra_ms = 0;
};

struct TimingPlan {
  double rate_mb_s = 100;  // megabytes of 1,000,000 bytes per second, > 0
  double latency_ms = 0.1;
  std::vector<SlowRange> slow;
};

class TimingLayer : public DriveLayer {
 public:
  // `clock` must outlive the layer.
  TimingLayer(std::unique_ptr<Drive> inner, DriveClock& clock, TimingPlan plan)
      : DriveLayer(std::move(inner)), clock_(clock), plan_(std::move(plan)) {}

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override;
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override;
  uint8_t Verify(uint64_t lba, uint32_t count) override;

  // The seconds that a request takes.
  double RequestSeconds(uint64_t lba, uint32_t count) const;

 private:
  DriveClock& clock_;
  TimingPlan plan_;
};

}  // namespace zeb
