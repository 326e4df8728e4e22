#include "platform/linux/base/host_clock.h"

#include <cerrno>

namespace zeb {
namespace {

int64_t ReadNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

int64_t ReadMs(clockid_t clock) {
  return ReadNs(clock) / 1'000'000;
}

constexpr double kMinSleepSeconds = 0.001;
// No simulated request takes longer than a day; the cap keeps the arithmetic finite.
constexpr double kMaxSpanSeconds = 86400;

}  // namespace

TimeOfDay TimeOfDayFrom(const std::tm& local, long nanoseconds) {
  TimeOfDay t;
  t.hours = static_cast<uint8_t>(local.tm_hour);
  t.minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second (tm_sec 60) reads as the last second of its minute.
  t.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = static_cast<uint8_t>(nanoseconds / 10000000);
  return t;
}

TimeOfDay LocalClock::At(const timespec& utc) {
  const time_t minute = utc.tv_sec >= 0 ? utc.tv_sec / 60 : (utc.tv_sec - 59) / 60;
  if (minute != minute_) {
    std::tm local{};
    if (localtime_r(&utc.tv_sec, &local) == nullptr) return TimeOfDayFrom(local, utc.tv_nsec);
    minute_ = minute;
    // Taken from the local time itself rather than tm_gmtoff, so that zones which count leap
    // seconds are right as well.
    const int64_t local_of_day =
        int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    offset_seconds_ = static_cast<long>(local_of_day - int64_t{utc.tv_sec} % 86400);
  }
  const int64_t day = 86400;
  int64_t of_day = (int64_t{utc.tv_sec} + offset_seconds_) % day;
  if (of_day < 0) of_day += day;
  TimeOfDay t;
  t.hours = static_cast<uint8_t>(of_day / 3600);
  t.minutes = static_cast<uint8_t>(of_day / 60 % 60);
  t.seconds = static_cast<uint8_t>(of_day % 60);
  t.hundredths = static_cast<uint8_t>(utc.tv_nsec / 10000000);
  return t;
}

int64_t MonotonicMs() {
  return ReadMs(CLOCK_MONOTONIC);
}

int64_t MonotonicNs() {
  return ReadNs(CLOCK_MONOTONIC);
}

int64_t CoarseMonotonicMs() {
  return ReadMs(CLOCK_MONOTONIC_COARSE);
}

namespace {

// Sleeps until the monotonic clock reaches `deadline`; a signal ends the sleep early (false)
// only where `stop` says so, otherwise the sleep goes on.
bool SleepUntil(const timespec& deadline, bool (*stop)()) {
  while (true) {
    const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    if (rc != EINTR) return true;  // slept, or cannot sleep: nothing better to do than go on
    if (stop != nullptr && stop()) return false;
  }
}

}  // namespace

bool SleepUntilMs(int64_t deadline_ms, bool (*stop)()) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_ms / 1000);
  deadline.tv_nsec = static_cast<long>(deadline_ms % 1000) * 1000000;
  return SleepUntil(deadline, stop);
}

void RealTimeDriveClock::Spend(double seconds) {
  if (!(seconds > 0)) return;
  owed_seconds_ += seconds < kMaxSpanSeconds ? seconds : kMaxSpanSeconds;
  if (owed_seconds_ < kMinSleepSeconds) return;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const double until = static_cast<double>(start.tv_sec) + start.tv_nsec / 1e9 + owed_seconds_;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(until);
  deadline.tv_nsec = static_cast<long>((until - static_cast<double>(deadline.tv_sec)) * 1e9);
  if (deadline.tv_nsec >= 1000000000) deadline.tv_nsec = 999999999;
  // A signal does not cut a request short: the simulated drive finishes it, like a real one.
  SleepUntil(deadline, nullptr);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double slept = static_cast<double>(end.tv_sec - start.tv_sec) +
                       static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  owed_seconds_ -= slept;
  // Oversleeping is not carried forward as credit beyond one short span.
  if (owed_seconds_ < -kMinSleepSeconds) owed_seconds_ = -kMinSleepSeconds;
}

}  // namespace zeb
