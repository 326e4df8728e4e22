/*
 * Places the packet at the start of the program's data area and the parameter buffer 256 bytes
 * behind it, and moves their fields byte by byte, so the result does not depend on the host's byte
 * order.
 */
#include "disk/bios_structures.h"

namespace zeb {

FarPtr PacketAddress(RunState& st) {
  return st.pc.Memory().ProgramData();
}

FarPtr ParameterBufferAddress(RunState& st) {
  FarPtr p = st.pc.Memory().ProgramData();
  p.offset = static_cast<uint16_t>(p.offset + 0x100);
  return p;
}

void StoreWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint64_t LoadQuad(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void StorePacket(RunState& st, const DiskAddressPacket& packet) {
  uint8_t* p = st.pc.Memory().At(PacketAddress(st), DiskAddressPacket::kSize);
  p[0] = DiskAddressPacket::kSize;
  p[1] = 0;
  StoreWord(p + 2, packet.sectorCount);
  StoreWord(p + 4, packet.buffer.offset);
  StoreWord(p + 6, packet.buffer.segment);
  // Lowest byte first: sector 0x1234 gives p[8] = 0x34, p[9] = 0x12 and zeros up to p[15].
  for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<uint8_t>(packet.firstSector >> (8 * i));
}

}  // namespace zeb
