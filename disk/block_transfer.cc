#include "disk/block_transfer.h"

#include <cstring>

#include "console/output.h"
#include "console/text.h"
#include "disk/access_result.h"
#include "disk/bios_structures.h"
#include "disk/report_texts.h"
#include "progress/progress.h"

namespace zeb {

namespace {

// The header line, formatted without allocating: this runs for every block. It is padded with
// blanks up to the report column, because it is written over the header before it: "64 Sektoren
// ab 0" followed by " 1 Sektor ab 64" would otherwise read "1 Sektor ab 640". The figures from
// the report column on stay; the cursor is left behind the header's text.
void WriteHeaderLine(RunState& st, DriveIndex drive, SectorNumber start, SectorNumber count,
                     std::string_view label) {
  char line[360];  // a label of 255 characters and numbers of 20 digits fit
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
  size_t padded = n;
  // Reports and figures start at the report column; the header keeps to the columns before it.
  while (padded < size_t{kReportColumn - 1}) line[padded++] = ' ';
  MoveToColumn(st, 1);
  PrintRaw(st, std::string_view(line, padded));
  if (n < padded) MoveToColumn(st, static_cast<int>(n) + 1);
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
