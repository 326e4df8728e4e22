/*
 * Checks requests against a fault plan before the drive below sees them. Each operation asks
 * FaultStatus first and forwards the request only on status 0, and a successful write may then
 * trim the range faults. The plan is working state: flaky counters run down and healed ranges
 * shrink, so repeating a request can give another result.
 */
#include "platform/drives/fault_layer.h"

namespace zeb {
namespace {

void Heal(std::vector<SectorFault>& faults, uint64_t lba, uint32_t count) {
  std::vector<SectorFault> rest;
  for (const SectorFault& fault : faults) {
    // Healing 2 sectors at 14 turns a fault on 10 to 20 into faults on 10 to 13 and 16 to 20.
    for (const SectorRange& part : RangeWithout(fault.sectors, lba, count)) {
      rest.push_back({part, fault.status});
    }
  }
  faults = std::move(rest);
}

}  // namespace

uint8_t FaultLayer::FaultStatus(const std::vector<SectorFault>& faults, uint64_t lba,
                                uint32_t count) {
  uint8_t status = 0;
  for (FlakyFault& flaky : plan_.flaky) {
    if (flaky.failures == 0 || !Touches({flaky.sector, flaky.sector}, lba, count)) continue;
    // The loop goes on after a hit, so two flaky sectors in one request both lose an attempt.
    --flaky.failures;
    if (status == 0) status = flaky.status;
  }
  if (status != 0) return status;
  for (const SectorFault& fault : faults) {
    if (Touches(fault.sectors, lba, count)) return fault.status;
  }
  return 0;
}

uint8_t FaultLayer::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  const uint8_t status = FaultStatus(plan_.read_faults, lba, count);
  return status != 0 ? status : DriveLayer::Read(lba, count, data);
}

uint8_t FaultLayer::Verify(uint64_t lba, uint32_t count) {
  const uint8_t status = FaultStatus(plan_.read_faults, lba, count);
  return status != 0 ? status : DriveLayer::Verify(lba, count);
}

uint8_t FaultLayer::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  uint8_t status = FaultStatus(plan_.write_faults, lba, count);
  if (status != 0) return status;
  status = DriveLayer::Write(lba, count, data);
  if (status == 0 && plan_.heal) {
    Heal(plan_.read_faults, lba, count);
    Heal(plan_.write_faults, lba, count);
  }
  return status;
}

}  // namespace zeb
