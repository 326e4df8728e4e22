// Sector faults in front of a drive.
//
// A request "touches" a sector when the sector lies in [lba, lba + count). A failed request never
// reaches the drive below: a failed read leaves the buffer as it was, a failed write writes
// nothing.
#pragma once

#include <vector>

#include "platform/drives/drive_layer.h"
#include "platform/drives/sector_range.h"

namespace zeb {

struct SectorFault {
  SectorRange sectors;
  uint8_t status = 0x10;  // BIOS status of a request that touches the range, never 0
};

// Fails the next `failures` requests (read, write or verify) that touch `sector`.
struct FlakyFault {
  uint64_t sector = 0;
  uint32_t failures = 0;
  uint8_t status = 0x10;
};

struct FaultPlan {
  std::vector<SectorFault> read_faults;   // reads and verifies
  std::vector<SectorFault> write_faults;  // writes
  std::vector<FlakyFault> flaky;
  // A successful write removes the read and write faults of the sectors it wrote, as a drive
  // that remaps a bad sector when it is written.
  bool heal = false;

  bool Empty() const { return read_faults.empty() && write_faults.empty() && flaky.empty(); }
};

// Order of the checks for one request: flaky faults first (every touching request counts as one
// of the attempts, whatever else happens to it), then the range faults in the order given; the
// first fault that applies gives the status.
class FaultLayer : public DriveLayer {
 public:
  FaultLayer(std::unique_ptr<Drive> inner, FaultPlan plan)
      : DriveLayer(std::move(inner)), plan_(std::move(plan)) {}

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override;
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override;
  uint8_t Verify(uint64_t lba, uint32_t count) override;

 private:
  uint8_t FaultStatus(const std::vector<SectorFault>& faults, uint64_t lba, uint32_t count);

  FaultPlan plan_;
};

}  // namespace zeb
