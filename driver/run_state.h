// The one record of a run: settings, buffers, flags, counters and time references.
//
// Every routine of the program works on this record; there is no other shared state. It is
// created zero-filled when the program starts and lives until the program ends.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "platform/bios_registers.h"
#include "platform/memory.h"
#include "platform/pc.h"

namespace zeb {

// Logical block addresses and sector counts; never negative, all arithmetic exact.
using SectorNumber = int64_t;
// 0-based hard disk index; the BIOS unit is 80h plus the index.
using DriveIndex = uint16_t;
// Time of day as seconds * 100 + hundredths, 0 to 5999; repeats every minute.
using CentiTime = uint16_t;
// A set of character codes: which characters an answer may hold.
using CharSet = std::bitset<256>;

inline constexpr uint32_t BlockSize = 32768;

enum class Operation { kNone, kTest, kOverwrite, kRead, kCopy, kCompare };

// A transfer buffer in conventional memory: its host address and its real-mode address.
struct TransferBuffer {
  uint8_t* data = nullptr;
  FarPtr address;
};

struct RunState {
  explicit RunState(Pc& pc_in) : pc(pc_in) {}

  Pc& pc;

  // Start-up.
  bool windows9xBox = false;
  bool windowsNt = false;
  TransferBuffer ReadBuffer;
  TransferBuffer PatternBuffer;
  uint16_t sectorSize = 0;
  uint8_t sectorsPerBlock = 0;

  // The register image of every BIOS disk call.
  BiosRegisters registers;

  // Drives.
  uint16_t driveCount = 0;
  bool extensionsPresent = false;
  SectorNumber totalSectors = 0;
  DriveIndex drive = 0;
  SectorNumber firstSector = 0;
  SectorNumber lastSector = 0;
  bool waitOnError = false;
  bool waitOnDelay = false;

  // Operation.
  bool waitOnMismatch = false;
  uint8_t fillByte = 0;
  Operation operation = Operation::kNone;
  DriveIndex secondDrive = 0;
  bool stampNumbers = false;
  bool checkContent = false;
  std::string inputLine;  // code page 437, at most 255 characters

  // The block in progress and the run's counters.
  SectorNumber currentSector = 0;
  SectorNumber blockSectors = 0;
  int32_t errorCount = 0;
  int32_t delayCount = 0;
  int32_t mismatchCount = 0;

  // Result of the last request and of the last wait prompt.
  bool lastAccessOk = false;
  bool repeatRequested = false;
  bool stopWaiting = false;

  // Time references.
  CentiTime lastAccessTime = 0;
  CentiTime progressTime = 0;
  uint16_t keepAliveTime = 0;  // hundredths, 0 to 99
  SectorNumber sectorsSinceProgress = 0;
  double lastRate = 0.0;
};

}  // namespace zeb
