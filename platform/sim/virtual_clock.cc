/*
 * Keeps virtual time as a nanosecond count that only grows and stops at the largest int64_t, and
 * derives the time of day from it.
 */
#include "platform/sim/virtual_clock.h"

#include <cmath>
#include <limits>

namespace zeb {
namespace {
constexpr int64_t kMaxNanos = std::numeric_limits<int64_t>::max();
}

VirtualClock::VirtualClock(TimeOfDay start)
    : start_of_day_(((start.hours * 60 + start.minutes) * 60 + start.seconds) * kNanosPerSecond +
                    start.hundredths * (kNanosPerSecond / 100)) {}

void VirtualClock::Spend(double seconds) {
  // Negated so that NaN, for which > is false, leaves here too.
  if (!(seconds > 0)) return;
  const double nanos = std::round(seconds * 1e9);
  // Casting a double beyond the int64_t range is undefined, so values from 9.2e18, just under
  // 2^63, saturate.
  AdvanceNanos(nanos >= 9.2e18 ? kMaxNanos : static_cast<int64_t>(nanos));
}

void VirtualClock::AdvanceNanos(int64_t nanos) {
  if (nanos <= 0) return;
  elapsed_ = nanos > kMaxNanos - elapsed_ ? kMaxNanos : elapsed_ + nanos;
}

void VirtualClock::AdvanceTo(int64_t elapsed_nanos) {
  if (elapsed_nanos > elapsed_) elapsed_ = elapsed_nanos;
}

TimeOfDay VirtualClock::Now() const {
  // Reducing elapsed_ first keeps the sum from overflowing even when time is saturated.
  const int64_t of_day = (start_of_day_ + elapsed_ % kNanosPerDay) % kNanosPerDay;
  const int64_t hundredths = of_day / (kNanosPerSecond / 100);
  TimeOfDay t;
  t.hundredths = static_cast<uint8_t>(hundredths % 100);
  t.seconds = static_cast<uint8_t>(hundredths / 100 % 60);
  t.minutes = static_cast<uint8_t>(hundredths / 6000 % 60);
  t.hours = static_cast<uint8_t>(hundredths / 360000);
  return t;
}

}  // namespace zeb
