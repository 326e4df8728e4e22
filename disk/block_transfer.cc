#include "disk/block_transfer.h"

#include <cstring>

#include "console/output.h"
#include "console/text.h"
#include "disk/access_result.h"
#include "disk/bios_structures.h"
#include "progress/progress.h"

namespace zeb {

namespace {

// The header line, formatted without allocating: this runs for every block.
void WriteHeaderLine(RunState& st, DriveIndex drive, SectorNumber start, SectorNumber count,
                     std::string_view label) {
  char line[320];
  size_t n = 0;
  auto append = [&](std::string_view text) {
    std::memcpy(line + n, text.data(), text.size());
    n += text.size();
  };
  append(label.substr(0, 255));
  append(" Festplatte ");
  n += DecimalDigits(drive, line + n);
  append(", ");
  if (count < 10) line[n++] = ' ';
  n += DecimalDigits(static_cast<uint64_t>(count), line + n);
  append(count > 1 ? " Sektoren ab " : " Sektor ab ");
  n += DecimalDigits(static_cast<uint64_t>(start), line + n);
  MoveToColumn(st, 1);
  PrintRaw(st, std::string_view(line, n));
}

}  // namespace

void AccessBlock(RunState& st, const TransferBuffer& buffer, DriveIndex drive, SectorNumber start,
                 SectorNumber count, AccessKind kind, std::string_view label) {
  do {
    st.repeatRequested = false;
    WriteHeaderLine(st, drive, start, count, label);

    DiskAddressPacket packet;
    packet.sectorCount = static_cast<uint16_t>(count);
    packet.buffer = buffer.address;
    packet.firstSector = static_cast<uint64_t>(start);
    StorePacket(st, packet);

    BiosRegisters& r = st.registers;
    r.set_ah(static_cast<uint8_t>(0x40 + kind));
    r.set_al(0);
    r.set_dl(static_cast<uint8_t>(0x80 + drive));
    const FarPtr packet_address = PacketAddress(st);
    r.ds = packet_address.segment;
    r.si = packet_address.offset;

    EvaluateAccess(st);
    UpdateProgress(st);
  } while (st.repeatRequested);
}

}  // namespace zeb
