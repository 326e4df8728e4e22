// The small pure parts of the Linux host PC: signal grouping of the speaker, the console's tone
// divisor, and the time of day.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/base/host_clock.h"
#include "platform/linux/terminal/speaker.h"

namespace zeb {
namespace {

TEST(Speaker, TonesWithoutAGapAreOneSignal) {
  struct Case {
    int64_t previous_end_ms;
    int64_t start_ms;
    bool new_signal;
  };
  for (const Case& c : {Case{1000, 1000, false}, Case{1000, 1001, false},
                        Case{1000, 1000 + kSignalGapMs - 1, false},
                        Case{1000, 1000 + kSignalGapMs, true}, Case{1000, 5000, true}}) {
    EXPECT_EQ(BeginsNewSignal(c.previous_end_ms, c.start_ms), c.new_signal)
        << c.previous_end_ms << " " << c.start_ms;
  }
}

TEST(Speaker, ConsoleDivisorOfTheTimerClock) {
  EXPECT_EQ(ConsoleToneDivisor(1000), 1193u);
  EXPECT_EQ(ConsoleToneDivisor(37), 32248u);
  EXPECT_EQ(ConsoleToneDivisor(70), 17045u);
  EXPECT_EQ(ConsoleToneDivisor(0), 0u);  // silence
}

// Off the console (a pseudo-terminal here), the bell rings once at the start of each signal.
TEST(Speaker, BellOncePerSignalOffTheConsole) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Speaker speaker(slave);
  EXPECT_FALSE(speaker.OnConsole());
  EXPECT_EQ(speaker.ConsoleFd(), -1);
  // The falling sweep: eleven tones of 30 ms and one of 300 ms, back to back.
  int bells = 0;
  int64_t now = 10000;
  for (int hz = 70; hz >= 37; hz -= 3) {
    bells += speaker.Start(static_cast<uint16_t>(hz), now) ? 1 : 0;
    now += hz == 37 ? 300 : 30;
    speaker.Stop(now);
  }
  EXPECT_EQ(bells, 1);
  // A later signal rings again; a tone of 0 Hz is silence.
  EXPECT_TRUE(speaker.Start(1000, now + 500));
  speaker.Stop(now + 600);
  EXPECT_FALSE(speaker.Start(0, now + 2000));
  close(master);
  close(slave);
}

TEST(HostClock, TimeOfDayWithHundredths) {
  struct Case {
    int hour, minute, second;
    long nanoseconds;
    TimeOfDay expected;
  };
  for (const Case& c : {Case{0, 0, 0, 0, {0, 0, 0, 0}}, Case{13, 5, 59, 999999999, {13, 5, 59, 99}},
                        Case{23, 59, 58, 150000000, {23, 59, 58, 15}},
                        Case{8, 30, 60, 9999999, {8, 30, 59, 0}}}) {  // a leap second
    std::tm local{};
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    const TimeOfDay t = TimeOfDayFrom(local, c.nanoseconds);
    EXPECT_EQ(t.hours, c.expected.hours);
    EXPECT_EQ(t.minutes, c.expected.minutes);
    EXPECT_EQ(t.seconds, c.expected.seconds);
    EXPECT_EQ(t.hundredths, c.expected.hundredths);
  }
}

// Saves TZ and puts it back (unset where it was unset) when it goes, also after a failed
// assertion.
struct ZoneRestorer {
  ZoneRestorer() {
    const char* zone = std::getenv("TZ");
    was_set = zone != nullptr;
    if (was_set) saved = zone;
  }
  ~ZoneRestorer() {
    if (was_set) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneRestorer(const ZoneRestorer&) = delete;
  ZoneRestorer& operator=(const ZoneRestorer&) = delete;

  bool was_set = false;
  std::string saved;
};

TEST(LocalClockTest, MatchesLocaltimeAcrossChangesOfTheZonesOffset) {
  // Zones with summer time (whole hours, and the half hour of Lord Howe) and one of 5:45: every
  // 37 seconds over two days around each change, with the clock set back an hour in between,
  // the cached offset gives what localtime_r gives.
  const ZoneRestorer restore_zone;
  const struct {
    const char* zone;
    time_t around;  // a change of the offset
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1774746000},        // 2026-03-29 01:00 UTC
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1792890000},        // 2026-10-25 01:00 UTC
      {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 1775314800},  // 2026-04-04 15:00 UTC
      {"NPT-5:45", 1774746000},
      {"UTC0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    LocalClock clock;
    std::vector<time_t> moments;
    for (time_t t = c.around - 86400; t < c.around + 86400; t += 37) moments.push_back(t);
    for (time_t t = c.around + 1800; t > c.around - 1800; t -= 53) moments.push_back(t);
    for (time_t t : moments) {
      if (t < 0) continue;
      const timespec utc{t, 990000000};
      std::tm local{};
      localtime_r(&t, &local);
      const TimeOfDay expected = TimeOfDayFrom(local, utc.tv_nsec);
      const TimeOfDay got = clock.At(utc);
      ASSERT_EQ(
          std::make_tuple(got.hours, got.minutes, got.seconds, got.hundredths),
          std::make_tuple(expected.hours, expected.minutes, expected.seconds, expected.hundredths))
          << "at " << t;
    }
  }
}

}  // namespace
}  // namespace zeb
