// The PC speaker of the Linux host.
//
// On a Linux text console the speaker sounds each tone at its frequency (the console's tone
// ioctl). Elsewhere, in a terminal emulator or over ssh, the terminal bell stands for it: one bell
// per signal, not one per tone of a sweep. The caller waits each tone's length either way.
#pragma once

#include <cstdint>

namespace zeb {

// Tones that follow each other with less than this gap belong to one signal.
inline constexpr int64_t kSignalGapMs = 40;

// True when a tone starting at start_ms begins a new signal after the tone that ended at
// previous_end_ms.
bool BeginsNewSignal(int64_t previous_end_ms, int64_t start_ms);

// The value of the console's tone ioctl for a frequency: the divisor of the PC's timer clock;
// 0, silence, for 0 Hz.
unsigned ConsoleToneDivisor(uint16_t hz);

class Speaker {
 public:
  // tty_fd is the terminal the program runs on; it must stay open while the speaker is used.
  explicit Speaker(int tty_fd);

  // The terminal is a Linux text console whose speaker we may drive.
  bool OnConsole() const { return console_; }
  // The descriptor that silences the speaker, or -1 off the console (for the crash path).
  int ConsoleFd() const { return console_ ? fd_ : -1; }

  // Starts a tone of `hz` at `now_ms`. Returns true when the caller should ring the terminal
  // bell instead: off the console, once at the start of each signal.
  bool Start(uint16_t hz, int64_t now_ms);
  // Ends the tone that Start began.
  void Stop(int64_t now_ms);

 private:
  int fd_;
  bool console_;
  int64_t last_end_ms_;
};

}  // namespace zeb
