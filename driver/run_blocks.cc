#include "driver/run_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/prompts.h"
#include "console/signals.h"
#include "console/text.h"
#include "content/sector_content.h"
#include "disk/access_result.h"
#include "disk/block_transfer.h"
#include "disk/report_texts.h"

namespace zeb {

namespace {

constexpr uint8_t kEsc = 0x1B;

// At most one waiting key is read per block; Esc ends the run without a summary. An extended
// key is read whole, so that its scan code is not taken for a key of its own at the next block
// (Alt-] has the code of Esc).
void PollForEsc(RunState& st) {
  if (!st.pc.KeyWaiting()) return;
  const uint8_t key = st.pc.ReadKey();
  if (key == kEsc) ExitWithMessage(st, kSignalShort, 2, kAbortMessage);
  if (key == kExtendedKey && st.pc.KeyWaiting()) st.pc.ReadKey();
}

// Test: a failed block is verified again sector by sector; a failing sector may be overwritten
// with the fill byte, so that the drive replaces it.
void RetestBlock(RunState& st) {
  for (uint16_t i = 0; i < st.blockSectors; ++i) {
    const SectorNumber sector = st.currentSector + i;
    AccessBlock(st, st.ReadBuffer, st.drive, sector, 1, kAccessVerify, "Teste");
    if (st.lastAccessOk) continue;
    EndLine(st);
    Print(st, "Soll Sektor ");
    PrintRaw(st, FormatDecimal(sector));
    Print(st, " überschrieben werden");
    if (AskYesNo(st, kSignalSilent, 'n')) {
      EndLine(st);
      EndLine(st);
      AskFillByte(st);
      std::memset(st.PatternBuffer.data, st.fillByte, st.sectorSize);
      EndLine(st);
      EndLine(st);
      RestartTiming(st);
      AccessBlock(st, st.PatternBuffer, st.drive, sector, 1, kAccessWrite, "Beschreibe");
    }
    EndLine(st);
    EndLine(st);
    RestartTiming(st);
  }
}

void DoBlock(RunState& st) {
  const SectorNumber s = st.currentSector;
  const SectorNumber n = st.blockSectors;
  const SectorNumber bytes = SectorNumber{st.sectorSize} * n;
  switch (st.operation) {
    case Operation::kTest:
      AccessBlock(st, st.ReadBuffer, st.drive, s, n, kAccessVerify, "Teste");
      if (!st.lastAccessOk) RetestBlock(st);
      break;
    case Operation::kOverwrite:
      if (st.stampNumbers) StampSectorNumbers(st, s, n);
      AccessBlock(st, st.PatternBuffer, st.drive, s, n, kAccessWrite, "Beschreibe");
      break;
    case Operation::kRead:
      AccessBlock(st, st.ReadBuffer, st.drive, s, n, kAccessRead, "Lese");
      if (st.checkContent) {
        if (st.stampNumbers) StampSectorNumbers(st, s, n);
        CheckBlockEqual(st, bytes);
      }
      break;
    case Operation::kCopy:
      AccessBlock(st, st.ReadBuffer, st.drive, s, n, kAccessRead, "Lese    ");
      // A block that could not be read is not written: the buffer still holds an earlier block,
      // which would land on the target under the wrong sector numbers. The failure is reported
      // and counted, and the target keeps what it had there.
      if (st.lastAccessOk) {
        AccessBlock(st, st.ReadBuffer, st.secondDrive, s, n, kAccessWrite, "Schreibe");
      }
      break;
    case Operation::kCompare:
      AccessBlock(st, st.ReadBuffer, st.drive, s, n, kAccessRead, "Lese      ");
      AccessBlock(st, st.PatternBuffer, st.secondDrive, s, n, kAccessRead, "Vergleiche");
      CheckBlockEqual(st, bytes);
      break;
    case Operation::kNone:
      break;
  }
}

}  // namespace

void RunBlocks(RunState& st) {
  st.errorCount = 0;
  st.delayCount = 0;
  st.mismatchCount = 0;
  RestartTiming(st);
  st.currentSector = st.firstSector;
  // lastSector is at most the largest sector number minus one, so lastSector + 1 never
  // overflows.
  while (st.currentSector <= st.lastSector) {
    PollForEsc(st);
    st.blockSectors =
        std::min<SectorNumber>(st.sectorsPerBlock, st.lastSector - st.currentSector + 1);
    DoBlock(st);
    st.sectorsSinceProgress += st.blockSectors;
    st.currentSector += st.blockSectors;
  }
  ShowSummary(st);
}

void ShowSummary(RunState& st) {
  EndLine(st);
  EndLine(st);
  Print(st, kErrorCountLabel);
  PrintRaw(st, FormatDecimal(st.errorCount));
  EndLine(st);
  EndLine(st);
  Print(st, "Anzahl INT 13 verzögert     : ");
  PrintRaw(st, FormatDecimal(st.delayCount));
  EndLine(st);
  // A Read with content check counts mismatches as a Compare does; a summary without them
  // would report a failed verification as a clean one.
  if (st.operation == Operation::kCompare ||
      (st.operation == Operation::kRead && st.checkContent)) {
    EndLine(st);
    Print(st, "Anzahl Vergleichs-Fehler    : ");
    PrintRaw(st, FormatDecimal(st.mismatchCount));
    EndLine(st);
  }
  Beep(st, kSignalShort);
  st.pc.Exit(0);
  std::abort();  // Exit does not return
}

}  // namespace zeb
