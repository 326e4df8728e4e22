#include "disk/drive_discovery.h"

#include <algorithm>
#include <cstdint>

#include "console/signals.h"
#include "disk/bios_structures.h"

namespace zeb {

namespace {

// The size of the parameter buffer form that a version of the extensions understands.
uint16_t ParameterBufferSize(uint8_t version) {
  switch (version) {
    case 0x01:
      return 26;
    case 0x20:
    case 0x21:
      return 30;
    default:
      return 66;
  }
}

}  // namespace

void CountDrives(RunState& st) {
  BiosRegisters& r = st.registers;
  r.set_ah(0x08);
  r.set_dl(0x80);
  st.pc.Int13(r);
  st.driveCount = (r.ah() == 0) ? r.dl() : 0;
}

void ProbeDrive(RunState& st, uint8_t drive) {
  BiosRegisters& r = st.registers;
  r.set_ah(0x41);
  r.bx = 0x55AA;
  r.set_dl(static_cast<uint8_t>(0x80 + drive));
  st.pc.Int13(r);
  st.extensionsPresent = !r.carry() && r.bx == 0xAA55 && (r.cx & 1) != 0;
  if (!st.extensionsPresent) return;

  const FarPtr buffer_address = ParameterBufferAddress(st);
  uint8_t* buffer = st.pc.Memory().At(buffer_address, DriveParameterBuffer::kReservedBytes);
  StoreWord(buffer + DriveParameterBuffer::kSizeOffset, ParameterBufferSize(r.ah()));
  r.set_ah(0x48);
  r.set_dl(static_cast<uint8_t>(0x80 + drive));
  r.ds = buffer_address.segment;
  r.si = buffer_address.offset;
  st.pc.Int13(r);
  if (r.carry()) {
    ExitWithMessage(st, kSignalError, 0,
                    "Abbruch! Bei Zugriff auf INT 13 trat ein schwerer Fehler auf.");
  }
  // A count beyond the largest sector number (some BIOSes report all ones for unknown media)
  // is held at that number, so that every later sector figure stays a valid, positive value.
  const uint64_t total = LoadQuad(buffer + DriveParameterBuffer::kTotalSectorsOffset);
  st.totalSectors = static_cast<SectorNumber>(std::min<uint64_t>(total, INT64_MAX));
}

}  // namespace zeb
