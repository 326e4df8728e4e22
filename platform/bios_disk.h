// The BIOS fixed-disk services (interrupt 13h) over a table of drives.
//
// Functions: 08h (drive count), 41h (extensions check), 48h (drive parameters) and the packet
// functions 42h, 43h, 44h (extended read, write, verify). Registers in and out as the real BIOS
// has them; packets and buffers are read from conventional memory. Unit 80h is drive 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bios_registers.h"
#include "platform/drive.h"
#include "platform/memory.h"

namespace zeb {

// One transfer as the emulation is about to hand it to a drive (after every check passed).
struct DiskRequest {
  uint8_t function;  // 42h, 43h or 44h
  uint16_t drive;    // index, unit minus 80h
  uint64_t lba;
  uint32_t count;
};

// What a call asked of the drive, beyond its registers: the sectors of a packet function as its
// packet gave them (lba and count stay 0 where no packet could be read) and whether the transfer
// was handed to the drive (false when a check refused it first).
struct DiskCallDetail {
  uint64_t lba = 0;
  uint32_t count = 0;
  bool reached_drive = false;
};

class BiosDisk {
 public:
  explicit BiosDisk(ConventionalMemory& memory) : memory_(memory) {}

  void AddDrive(std::unique_ptr<Drive> drive);
  size_t DriveCount() const { return drives_.size(); }
  Drive& DriveAt(size_t index) { return *drives_[index]; }

  // Function 08h fails (AH not 0, carry set), as on a BIOS that does not answer it.
  void SetCountFails(bool fails) { count_fails_ = fails; }

  // Called before each transfer reaches its drive; tests use it to watch every write.
  void SetRequestObserver(std::function<void(const DiskRequest&)> observer) {
    observer_ = std::move(observer);
  }

  // Performs one interrupt 13h call.
  DiskCallDetail Call(BiosRegisters& regs);

 private:
  ConventionalMemory& memory_;
  std::vector<std::unique_ptr<Drive>> drives_;
  bool count_fails_ = false;
  std::function<void(const DiskRequest&)> observer_;
};

}  // namespace zeb
