/*
 * Forwards each request first and then charges the clock for it, whatever status came back.
 */
#include "platform/drives/timing_layer.h"

namespace zeb {

double TimingLayer::RequestSeconds(uint64_t lba, uint32_t count) const {
  const double bytes = static_cast<double>(count) * SectorSize();
  // With the default plan, 200 sectors of 512 bytes take 0.0001 + 102,400 / 100,000,000 = 0.001124
  // seconds.
  double seconds = plan_.latency_ms / 1000 + bytes / (plan_.rate_mb_s * 1e6);
  for (const SlowRange& slow : plan_.slow) {
    // A range is charged once however many of its sectors are touched; overlapping ranges add up.
    if (Touches(slow.sectors, lba, count)) seconds += slow.extra_ms / 1000;
  }
  return seconds;
}

uint8_t TimingLayer::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  const uint8_t status = DriveLayer::Read(lba, count, data);
  clock_.Spend(RequestSeconds(lba, count));
  return status;
}

uint8_t TimingLayer::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  const uint8_t status = DriveLayer::Write(lba, count, data);
  clock_.Spend(RequestSeconds(lba, count));
  return status;
}

uint8_t TimingLayer::Verify(uint64_t lba, uint32_t count) {
  const uint8_t status = DriveLayer::Verify(lba, count);
  clock_.Spend(RequestSeconds(lba, count));
  return status;
}

}  // namespace zeb
