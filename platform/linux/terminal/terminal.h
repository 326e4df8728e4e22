// The controlling terminal of the Linux host: its checks, raw mode, and byte I/O.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace zeb {

// 24 rows, as xterm and PuTTY start: the screen's last 24 rows are drawn, as after a resize
// (terminal_renderer.h); the cursor's row is always among them.
inline constexpr int kMinTerminalRows = 24;
inline constexpr int kMinTerminalColumns = 80;

struct TerminalSize {
  int rows = 0;  // 0: the terminal does not say
  int columns = 0;
};

// Why ZEB cannot start on these descriptors, as one line, or empty when it can: both must be a
// terminal, the process must own the terminal's foreground, and the terminal must report a size
// of at least 80 columns and 24 rows.
std::string TerminalProblem(int in_fd, int out_fd);

// The raw mode ZEB reads keys in, made from the terminal's own mode: no echo, no line editing,
// no translation of CR, LF or output; XON/XOFF off, so Ctrl-S cannot freeze the screen. Ctrl-C
// still raises SIGINT (the host's Ctrl-Break, and the tty empties its input as the PC does),
// while the quit and suspend characters are switched off.
termios RawModeFrom(const termios& original);

class Terminal {
 public:
  enum class ReadResult { kData, kTimeout, kSignal, kClosed };

  Terminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  ~Terminal() { Restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Saves the terminal's mode and switches to raw mode; arms the crash path of the host's signal
  // handlers to put the mode back (and to silence speaker_fd, when it is not -1). False when the
  // mode cannot be read or set.
  bool EnterRawMode(int speaker_fd);
  // Puts back the saved mode and shows the cursor. Safe to call more than once.
  void Restore();
  bool InRawMode() const { return raw_; }
  // For a stop of the process: Restore, after which Resume takes raw mode again (made anew from
  // the mode saved at the start, whatever the shell left meanwhile; also without a Suspend,
  // after a stop that could not be handled). Resume is for the foreground only; false when the
  // mode cannot be set or the terminal was restored for good.
  void Suspend();
  bool Resume();
  // No other process group is the terminal's foreground (a background zeb is stopped by the
  // kernel when it reads the terminal, and must not change the terminal's mode).
  bool InForeground() const;

  // The current size; rows and columns 0 when the terminal does not tell.
  TerminalSize Size() const;

  // Writes all bytes, however many write calls it takes. False once the terminal is gone (it
  // hung up or the write failed); nothing is written from then on.
  bool Write(std::string_view bytes);

  // Waits up to timeout_ms (-1: no limit, 0: no wait) for input and appends what is there to
  // `into`. kSignal: a signal arrived while waiting. kClosed: the terminal hung up.
  ReadResult Read(std::string& into, int timeout_ms);

  bool Closed() const { return closed_; }

 private:
  // Raw mode from the saved mode, with the crash restore armed; false when the terminal refuses.
  bool ApplyRawMode();

  int in_fd_;
  int out_fd_;
  bool raw_ = false;
  bool suspended_ = false;  // Suspend was called, Resume not yet
  bool closed_ = false;
  int speaker_fd_ = -1;
  termios saved_{};
};

}  // namespace zeb
