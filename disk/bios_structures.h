// The BIOS disk structures in conventional memory: the request packet of the extended read,
// write and verify functions and the result buffer of Get Drive Parameters. Both live in the
// program's own data area; all fields are little-endian.
#pragma once

#include <cstdint>

#include "driver/run_state.h"

namespace zeb {

struct DiskAddressPacket {
  static constexpr uint8_t kSize = 0x10;
  uint16_t sectorCount = 0;
  FarPtr buffer;
  uint64_t firstSector = 0;
};

// Offsets of the fields ZEB uses in the drive parameter buffer.
struct DriveParameterBuffer {
  static constexpr uint32_t kReservedBytes = 256;
  static constexpr uint32_t kSizeOffset = 0;
  static constexpr uint32_t kTotalSectorsOffset = 16;
};

// Where the two structures live: the packet first, the parameter buffer behind it.
FarPtr PacketAddress(RunState& st);
FarPtr ParameterBufferAddress(RunState& st);

// Writes the packet into conventional memory at PacketAddress.
void StorePacket(RunState& st, const DiskAddressPacket& packet);

void StoreWord(uint8_t* at, uint16_t value);
uint64_t LoadQuad(const uint8_t* at);

}  // namespace zeb
