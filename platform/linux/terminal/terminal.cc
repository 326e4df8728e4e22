#include "platform/linux/terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/process/host_signals.h"

namespace zeb {
namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";

TerminalSize SizeOf(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return TerminalSize{ws.ws_row, ws.ws_col};
}

}  // namespace

std::string TerminalProblem(int in_fd, int out_fd) {
  if (isatty(in_fd) == 0 || isatty(out_fd) == 0) {
    return "zeb works only in a terminal: standard input and output must both be a terminal, "
           "not a file or a pipe.";
  }
  if (tcgetpgrp(in_fd) != getpgrp()) {
    return "zeb must run in the foreground of its terminal.";
  }
  const TerminalSize size = SizeOf(out_fd);
  if (size.rows == 0 || size.columns == 0) {
    return "the terminal does not report its size; set it with 'stty rows 25 cols 80' "
           "(or larger) and start zeb again.";
  }
  if (size.rows < kMinTerminalRows || size.columns < kMinTerminalColumns) {
    return "the terminal has " + std::to_string(size.columns) + " columns and " +
           std::to_string(size.rows) + " rows; zeb needs at least 80 columns and 24 rows.";
  }
  return "";
}

termios RawModeFrom(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VINTR] = 0x03;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  return raw;
}

bool Terminal::EnterRawMode(int speaker_fd) {
  if (raw_) return true;
  if (tcgetattr(in_fd_, &saved_) != 0) return false;
  speaker_fd_ = speaker_fd;
  return ApplyRawMode();
}

bool Terminal::ApplyRawMode() {
  const termios raw = RawModeFrom(saved_);
  // Armed first: a crash from here on still gives the terminal its saved mode back.
  ArmCrashRestore(out_fd_, saved_, speaker_fd_);
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
    DisarmCrashRestore();
    return false;
  }
  raw_ = true;
  return true;
}

void Terminal::Restore() {
  suspended_ = false;
  if (!raw_) return;
  raw_ = false;
  // In the background the terminal is the shell's, in the shell's own mode: nothing to put back.
  if (InForeground()) {
    Write(kShowCursor);
    tcsetattr(in_fd_, TCSANOW, &saved_);
  }
  DisarmCrashRestore();
}

void Terminal::Suspend() {
  const bool was_raw = raw_;
  Restore();
  suspended_ = was_raw;
}

bool Terminal::Resume() {
  // Also after a stop zeb could not see coming (SIGSTOP), when the shell may have set its own mode.
  if (!suspended_ && !raw_) return false;
  if (!ApplyRawMode()) return false;
  suspended_ = false;
  return true;
}

bool Terminal::InForeground() const {
  // A terminal that names no foreground (not the controlling one, or hung up) is nobody else's.
  const pid_t foreground = tcgetpgrp(in_fd_);
  return foreground < 0 || foreground == getpgrp();
}

TerminalSize Terminal::Size() const {
  const TerminalSize size = SizeOf(out_fd_);
  return size.rows != 0 ? size : SizeOf(in_fd_);
}

bool Terminal::Write(std::string_view bytes) {
  while (!closed_ && !bytes.empty()) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      // A write in the background meets SIGTTOU (with the terminal's tostop): the frame is not
      // for the shell's screen, and the host redraws everything once it is the foreground again.
      if (!InForeground()) return true;
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      closed_ = true;
    }
  }
  return !closed_;
}

Terminal::ReadResult Terminal::Read(std::string& into, int timeout_ms) {
  if (closed_) return ReadResult::kClosed;
  pollfd p{in_fd_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return ReadResult::kSignal;
    closed_ = true;  // the descriptor is unusable: nothing will ever come from it
    return ReadResult::kClosed;
  }
  if (ready == 0) return ReadResult::kTimeout;
  if ((p.revents & POLLIN) == 0) {
    closed_ = true;  // POLLHUP or POLLERR without data: the terminal is gone
    return ReadResult::kClosed;
  }
  char buffer[256];
  const ssize_t n = read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<size_t>(n));
    return ReadResult::kData;
  }
  if (n < 0 && errno == EINTR) return ReadResult::kSignal;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::kTimeout;
  closed_ = true;  // end of file or EIO: hung up
  return ReadResult::kClosed;
}

}  // namespace zeb
