// A hard disk as the BIOS disk emulation sees it.
//
// Real block devices, image files and simulated drives all stand behind this one interface; the
// emulation of the BIOS functions (bios_disk.h) is written once over it. Faults and timing are
// layers that wrap a drive, not flags inside one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/held_bytes.h"

namespace zeb {

// BIOS units run from 80h to FFh: a BIOS serves at most this many hard disks.
inline constexpr size_t kMaxBiosDrives = 128;

// The sector sizes a drive may have: 512, 1024, 2048 or 4096 bytes.
constexpr bool IsSectorSize(uint64_t bytes) {
  return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// What function 41h reports for a drive.
struct DriveExtensions {
  enum class Support { kPresent, kAbsent, kNoPacket };
  Support support = Support::kPresent;
  uint8_t version = 0x30;  // AH after a successful 41h
};

class Drive {
 public:
  virtual ~Drive() = default;

  // Capacity and sector length in the drive's own sectors.
  virtual uint64_t SectorCount() const = 0;
  virtual uint32_t SectorSize() const = 0;

  virtual DriveExtensions Extensions() const { return {}; }
  // False: function 48h fails with the carry flag set.
  virtual bool ParametersReadable() const { return true; }

  // Transfers or verifies `count` whole sectors from `lba`. The caller has checked that they lie
  // on the drive and that `data` holds count * SectorSize() bytes. Returns the BIOS status:
  // 0 when every sector reached the device (or came from it), otherwise the failure code.
  virtual uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) = 0;
  virtual uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) = 0;
  virtual uint8_t Verify(uint64_t lba, uint32_t count) = 0;

  // A read whose bytes the drive may keep (held_bytes.h): on status 0 with `held` set they stand
  // there and `target` was not asked for; otherwise the drive read into target.Memory() as Read
  // does. Drives that keep nothing do just that.
  virtual uint8_t ReadHeld(uint64_t lba, uint32_t count, ReadTarget& target, HeldBytes*& held) {
    held = nullptr;
    return Read(lba, count, target.Memory());
  }

  // At the end of a run: makes every write so far durable, the device's own write cache
  // included. Returns 0, or the errno of the failure. Drives that were not written, and drives
  // that keep nothing volatile, do nothing.
  virtual int Flush() { return 0; }
};

// Where a simulated drive spends the time that a request takes: virtual time on the simulated PC,
// real time on the host.
class DriveClock {
 public:
  virtual ~DriveClock() = default;
  virtual void Spend(double seconds) = 0;
};

}  // namespace zeb
