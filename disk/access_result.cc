#include "disk/access_result.h"

#include <cstdint>

#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"
#include "disk/report_texts.h"

namespace zeb {

namespace {

constexpr CentiTime kDelayHundredths = 15;

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEsc = 0x1B;

// The counters never wrap to negative figures, however long a run fails.
void CountUp(int32_t& counter) {
  if (counter < INT32_MAX) ++counter;
}

}  // namespace

CentiTime ReadCentiTime(RunState& st) {
  const TimeOfDay now = st.pc.Now();
  return static_cast<CentiTime>(now.seconds * 100 + now.hundredths);
}

std::string StatusText(uint8_t status) {
  switch (status) {
    case 0x01:
      return "fehlerhaftes Kommando";
    case 0x02:
      return "Adressmarke nicht gef.";
    case 0x04:
      return "Sektor nicht gefunden";
    case 0x05:
      return "Fehler bei Reset";
    case 0x07:
      return "Parameter-Fehler";
    case 0x09:
      return "DMA über mehr als 64 K";
    case 0x0A:
      return "Bad Track (SpeedStor)";
    case 0x0B:
      return "Bad Track - Markierung";
    case 0x10:
      return "ECC, keine Fehlerkorr.";
    case 0x11:
      return "ECC, korrigierb. Fehl.";
    case 0x20:
      return "Controller-Fehler";
    case 0x40:
      return "Seek-Fehler";
    case 0x80:
      return "Zeitlimit";
    case 0xBB:
      return "undefinierter Fehler";
    case 0xFF:
      return "Sense Operation failed";
    default:
      return "unbekann. Fehler ($" + FormatHex(status, 2) + ")";
  }
}

void RestartTiming(RunState& st) {
  const CentiTime now = ReadCentiTime(st);
  st.lastAccessTime = now;
  st.progressTime = now;
  st.keepAliveTime = now % 100;
  st.sectorsSinceProgress = 0;
}

void AskContinue(RunState& st, bool allow_repeat) {
  Print(st, allow_repeat ? "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten."
                         : "<Ret> fortsetzen, <N>icht auf Taste warten.");
  uint8_t key = 0;
  for (;;) {
    key = st.pc.ReadKey();
    // An extended key is no answer, and its scan code must not be taken for one (Alt-F7 has
    // the code of n, Ctrl-Home that of w).
    if (key == kExtendedKey) {
      st.pc.ReadKey();
      continue;
    }
    if (key == kEnter || key == kEsc || key == 'n' || (allow_repeat && key == 'w')) break;
  }
  st.stopWaiting = key == 'n';
  if (key == 'w') st.repeatRequested = true;
  PrintRaw(st, "\r");
  ClearToEndOfRow(st);
  if (key == kEsc) ExitWithMessage(st, kSignalShort, 1, kAbortMessage);
}

namespace {

// Writes a report from the report column, clears the rest of the row and ends it.
void Report(RunState& st, std::string_view text) {
  MoveToColumn(st, kReportColumn);
  Print(st, text);
  ClearToEndOfRow(st);
  EndLine(st);
}

}  // namespace

void EvaluateAccess(RunState& st) {
  st.pc.Int13(st.registers);
  const uint8_t status = st.registers.ah();
  st.lastAccessOk = status == 0;
  if (st.lastAccessOk) {
    const CentiTime reference = st.lastAccessTime;
    st.lastAccessTime = ReadCentiTime(st);
    // Compared as 16-bit values: a change of minute makes the new reading smaller, and such a
    // request counts as not delayed.
    if (st.lastAccessTime < static_cast<CentiTime>(reference + kDelayHundredths)) return;
    Report(st, kDelayReport);
    if (st.waitOnDelay) {
      Beep(st, kSignalShort);
      AskContinue(st, false);
      if (st.stopWaiting) st.waitOnDelay = false;
    }
    CountUp(st.delayCount);
    RestartTiming(st);
    return;
  }
  Report(st, StatusText(status));
  if (st.waitOnError) {
    Beep(st, kSignalShort);
    AskContinue(st, true);
    if (st.stopWaiting) st.waitOnError = false;
  }
  if (!st.repeatRequested) CountUp(st.errorCount);
  RestartTiming(st);
}

}  // namespace zeb
