// What the host may watch of a running program, without the program knowing: every BIOS disk
// call once it has returned, and every screen row once it is finished.
//
// The run log, the report and the bad-sector map are built from these two streams; hosts add
// their observers with Pc::AddObserver. Observers are told in the order they were added, on the
// program's own thread, and must not call back into the PC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace zeb {

// One interrupt 13h call as it went.
struct BiosCall {
  uint8_t function = 0;  // AH on entry: 08h, 41h, 48h, 42h read, 43h write, 44h verify, ...
  uint8_t unit = 0;      // DL on entry; 80h is drive 0
  // Packet functions (42h, 43h, 44h): first sector and sector count from the request packet, 0
  // where no packet could be read.
  uint64_t lba = 0;
  uint32_t count = 0;
  bool reached_drive = false;  // the transfer was handed to the drive, every check passed
  uint8_t status = 0;          // 0, or AH on return when the carry flag says the call failed
  // The host's monotonic clock around the call, in nanoseconds (virtual time on the simulated PC).
  int64_t start_ns = 0;
  int64_t end_ns = 0;

  bool IsTransfer() const { return function == 0x42 || function == 0x43 || function == 0x44; }
  // The drive index (unit minus 80h), or -1 for a unit below 80h.
  int Drive() const { return unit >= 0x80 ? unit - 0x80 : -1; }
};

class PcObserver {
 public:
  virtual ~PcObserver() = default;
  // After each interrupt 13h call, before the program sees its result.
  virtual void BiosCallFinished(const BiosCall& call) { (void)call; }
  // Each row the program wrote, once, when it is finished (see RowObserver in screen.h), and at
  // the end the row the cursor stands on, when it holds anything (Pc::FinishScreen).
  virtual void RowFinished(const ScreenRow& row) { (void)row; }
};

// A finished row as UTF-8 without trailing blanks.
std::string RowUtf8(const ScreenRow& row);

// The drives that a transfer reached, in the order of their first one (the source of a Copy
// before its target).
class ReachedDrives final : public PcObserver {
 public:
  void BiosCallFinished(const BiosCall& call) override {
    if (call.IsTransfer() && call.reached_drive && call.Drive() >= 0 && !Reached(call.Drive())) {
      drives_.push_back(call.Drive());
    }
  }
  bool Reached(int drive) const {
    return std::find(drives_.begin(), drives_.end(), drive) != drives_.end();
  }
  const std::vector<int>& Drives() const { return drives_; }

 private:
  std::vector<int> drives_;
};

}  // namespace zeb
