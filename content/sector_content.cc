#include "content/sector_content.h"

#include <cstring>

#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"
#include "disk/access_result.h"
#include "disk/report_texts.h"

namespace zeb {

namespace {
constexpr size_t kStampOffset = 16;
}  // namespace

void StampSectorNumbers(RunState& st, SectorNumber first, SectorNumber count) {
  // The digits of the first number are formed once; each next number is counted up in the text
  // itself, which mostly changes its last digit only.
  char digits[21];
  int n = DecimalDigits(static_cast<uint64_t>(first), digits);
  for (SectorNumber k = 0; k < count; ++k) {
    uint8_t* image = st.PatternBuffer.data + static_cast<size_t>(k) * st.sectorSize;
    image[kStampOffset] = ' ';
    std::memcpy(image + kStampOffset + 1, digits, static_cast<size_t>(n));
    image[kStampOffset + 1 + n] = ' ';
    int at = n - 1;
    while (at >= 0 && digits[at] == '9') digits[at--] = '0';
    if (at >= 0) {
      ++digits[at];
    } else {  // 9...9 + 1: one digit more
      digits[0] = '1';
      digits[n++] = '0';
    }
  }
}

bool BuffersEqual(const uint8_t* a, const uint8_t* b, uint16_t count) {
  // memcmp stops at the first difference as well, and compares a word at a time.
  return std::memcmp(a, b, count) == 0;
}

void CheckBlockEqual(RunState& st, SectorNumber byte_count) {
  const auto length = static_cast<uint16_t>(byte_count & 0xFFFF);
  if (BuffersEqual(st.ReadBuffer.data, st.PatternBuffer.data, length)) return;
  MoveToColumn(st, kReportColumn);
  Print(st, kMismatchReport);
  ClearToEndOfRow(st);
  EndLine(st);
  if (st.waitOnMismatch) {
    Beep(st, kSignalShort);
    AskContinue(st, false);
    if (st.stopWaiting) st.waitOnMismatch = false;
  }
  if (st.mismatchCount < INT32_MAX) ++st.mismatchCount;
  RestartTiming(st);
}

}  // namespace zeb
