// Clocks of the Linux host: the time of day for the program, monotonic time for the host's own
// pacing, and real time for simulated drives.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/drive.h"
#include "platform/pc.h"

namespace zeb {

// The local time of day with hundredths (the DOS time service), asked for every disk request:
// the zone's offset from UTC is looked up (localtime_r) once a minute of UTC, when the zone could
// have changed it, and again whenever the clock has been set back; in between the time of day is
// the UTC clock plus that offset.
class LocalClock {
 public:
  // At a given moment of the UTC clock.
  TimeOfDay At(const timespec& utc);

 private:
  time_t minute_ = -1;  // the UTC minute the offset was looked up for
  long offset_seconds_ = 0;
};
// The same for a given moment: local calendar time and nanoseconds within its second.
TimeOfDay TimeOfDayFrom(const std::tm& local, long nanoseconds);

// Milliseconds of the monotonic clock.
int64_t MonotonicMs();
// Nanoseconds of the monotonic clock.
int64_t MonotonicNs();
// The same, from the coarse clock: a few milliseconds of resolution, but cheap enough to be read
// after every screen output.
int64_t CoarseMonotonicMs();

// Sleeps until the monotonic clock reaches `deadline_ms`. A signal that arrives meanwhile ends the
// sleep early when `stop` says so; returns false then, true once the deadline is reached.
bool SleepUntilMs(int64_t deadline_ms, bool (*stop)());

// Simulated drives on the host spend their request time in real time. Short spans are collected
// and slept in one go once they add up to a millisecond, so many fast requests keep their rate
// instead of paying the sleep overhead each; a span of its own, such as a slow sector, is slept
// within its request.
class RealTimeDriveClock : public DriveClock {
 public:
  void Spend(double seconds) override;

 private:
  double owed_seconds_ = 0;
};

}  // namespace zeb
