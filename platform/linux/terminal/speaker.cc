#include "platform/linux/terminal/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <limits>

namespace zeb {
namespace {

// The input clock of the PC's programmable interval timer, which drives the speaker.
constexpr unsigned kTimerClockHz = 1193180;

bool IsLinuxConsole(int fd) {
  char keyboard_type = 0;
  return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

}  // namespace

bool BeginsNewSignal(int64_t previous_end_ms, int64_t start_ms) {
  return start_ms - previous_end_ms >= kSignalGapMs;
}

unsigned ConsoleToneDivisor(uint16_t hz) {
  return hz == 0 ? 0 : kTimerClockHz / hz;
}

Speaker::Speaker(int tty_fd)
    : fd_(tty_fd),
      console_(IsLinuxConsole(tty_fd)),
      last_end_ms_(std::numeric_limits<int64_t>::min() / 2) {}

bool Speaker::Start(uint16_t hz, int64_t now_ms) {
  if (console_) {
    if (ioctl(fd_, KIOCSOUND, ConsoleToneDivisor(hz)) == 0) return false;
    console_ = false;  // not allowed to drive the speaker: the bell it is from now on
  }
  return hz != 0 && BeginsNewSignal(last_end_ms_, now_ms);
}

void Speaker::Stop(int64_t now_ms) {
  if (console_) ioctl(fd_, KIOCSOUND, 0);
  last_end_ms_ = now_ms;
}

}  // namespace zeb
