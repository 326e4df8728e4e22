// The register image of a BIOS interrupt call, as the real-mode BIOS reads and returns it.
#pragma once

#include <cstdint>

namespace zeb {

// The byte registers are not stored; they are views of the halves of ax and dx, so setting ax also
// changes AH and AL.
struct BiosRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  static constexpr uint16_t kCarryFlag = 0x0001;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  // Keeps the low half: with ax = 4280h, set_ah(01h) gives 0180h. The other byte setters keep
  // their opposite half in the same way.
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  bool carry() const { return (flags & kCarryFlag) != 0; }
  // Touches bit 0 only; the other flags keep their values.
  void set_carry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
  }
};

}  // namespace zeb
