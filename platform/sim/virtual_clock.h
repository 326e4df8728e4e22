// The simulated PC's clock: virtual time in nanoseconds since the run started.
//
// Time moves only when something spends it: a disk request (through DriveClock), a tone, or the
// keyboard waiting for a timed key. Nothing sleeps.
#pragma once

#include <cstdint>

#include "platform/drive.h"
#include "platform/pc.h"

namespace zeb {

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

class VirtualClock : public DriveClock {
 public:
  // `start` is the time of day when the run begins.
  explicit VirtualClock(TimeOfDay start = {});

  // Rounds to whole nanoseconds; negative or NaN spends nothing, time saturates at its maximum.
  void Spend(double seconds) override;
  void AdvanceNanos(int64_t nanos);
  // Moves to `elapsed` if that lies ahead; never goes back.
  void AdvanceTo(int64_t elapsed_nanos);

  int64_t ElapsedNanos() const { return elapsed_; }
  // The time of day now; it wraps at midnight.
  TimeOfDay Now() const;

 private:
  int64_t start_of_day_;
  int64_t elapsed_ = 0;
};

}  // namespace zeb
