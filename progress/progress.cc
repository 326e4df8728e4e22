#include "progress/progress.h"

#include <cmath>

#include "console/output.h"
#include "console/text.h"

namespace zeb {

namespace {

constexpr int kRateColumn = 58;
constexpr int kRemainingColumn = 72;
constexpr int kKeepAliveColumn = 80;
constexpr size_t kRemainingWidth = kKeepAliveColumn - kRemainingColumn;
constexpr CentiTime kIntervalHundredths = 500;
constexpr double kIntervalSeconds = 5.0;

// "now has reached ref + span", where both readings repeat every `period`: a smaller now means
// the period rolled over between them.
bool Elapsed(unsigned now, unsigned ref, unsigned span, unsigned period) {
  if (now >= ref) return now >= ref + span;
  return now + period >= ref + span;
}

std::string TwoDigits(int64_t value) {
  return (value < 10 ? "0" : "") + FormatDecimal(value);
}

void KeepAlive(RunState& st) {
  const unsigned hundredths = st.lastAccessTime % 100;
  if (!Elapsed(hundredths, st.keepAliveTime, 5, 100)) return;
  st.keepAliveTime = static_cast<uint16_t>(hundredths);
  MoveToColumn(st, kKeepAliveColumn);
  ClearToEndOfRow(st);
}

}  // namespace

std::string FormatRemainingTime(double r) {
  // Each part is split off only when the forms before it do not apply, so that the whole seconds
  // of a run of many years are never converted to an integer (they would not fit).
  const int64_t d = static_cast<int64_t>(std::trunc(r / 60 / 60 / 24));
  const int64_t h = static_cast<int64_t>(std::trunc(r / 60 / 60)) - d * 24;
  if (d > 0) return FormatDecimal(d) + " d " + FormatDecimal(h);
  const int64_t m = static_cast<int64_t>(std::trunc(r / 60)) - h * 60;
  if (h > 0) return FormatDecimal(h) + ":" + TwoDigits(m) + " h";
  const int64_t s = static_cast<int64_t>(std::trunc(r)) - m * 60;
  if (m > 0) return FormatDecimal(m) + ":" + TwoDigits(s) + " m";
  return FormatDecimal(s) + " secs";
}

std::string RemainingTimeField(double r) {
  std::string text = FormatRemainingTime(r);
  if (text.size() <= kRemainingWidth) return text;
  // Only the days form grows without bound; its hours go first.
  text = FormatDecimal(static_cast<int64_t>(std::trunc(r / 60 / 60 / 24))) + " d";
  return text.size() <= kRemainingWidth ? text : std::string();
}

void UpdateProgress(RunState& st) {
  const CentiTime now = st.lastAccessTime;
  if (Elapsed(now, st.progressTime, kIntervalHundredths, 6000)) {
    st.progressTime = now;
    st.lastRate = static_cast<double>(st.sectorSize) *
                  static_cast<double>(st.sectorsSinceProgress) / 1024 / 1024 / kIntervalSeconds;
    MoveToColumn(st, kRateColumn);
    PrintRaw(st, FormatFixed3(st.lastRate) + " MB/s");
    ClearToEndOfRow(st);
    if (st.sectorsSinceProgress != 0) {
      const double remaining = static_cast<double>(st.lastSector - st.currentSector) /
                               static_cast<double>(st.sectorsSinceProgress) * kIntervalSeconds;
      MoveToColumn(st, kRemainingColumn);
      PrintRaw(st, RemainingTimeField(remaining));
      ClearToEndOfRow(st);
    }
    st.sectorsSinceProgress = 0;
  }
  if (st.windows9xBox) KeepAlive(st);
}

}  // namespace zeb
