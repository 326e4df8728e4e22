/*
 * Turns signals into flags that the host polls, and puts the terminal back when the process
 * crashes. The Take functions clear the flag they report, while a termination stays set. The crash
 * handler acts on what ArmCrashRestore recorded, then hands the signal to the action installed
 * before it.
 */
#include "platform/linux/host_signals.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace zeb {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int kMaxSignal = 65;

// Everything the handlers touch. Written by handlers: the flags; by the host: the crash record.
struct HandlerState {
  volatile sig_atomic_t interrupts = 0;
  volatile sig_atomic_t termination = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t crash_armed = 0;
  int tty_fd = -1;
  int speaker_fd = -1;
  termios mode{};
  struct sigaction previous[kMaxSignal] {};
};

// Install calls this before its sigaction takes effect, so the state exists before a handler can
// run.
HandlerState& State() {
  static HandlerState state;
  return state;
}

void OnInterrupt(int) {
  State().interrupts = 1;
}

void OnTermination(int signal) {
  HandlerState& s = State();
  // The first signal wins: a SIGHUP after a SIGTERM still reports SIGTERM.
  if (s.termination == 0) s.termination = signal;
}

void OnResize(int) {
  State().resized = 1;
}

// Async-signal-safe only: tcsetattr, ioctl, write, sigaction, raise.
void OnCrash(int signal) {
  HandlerState& s = State();
  if (s.crash_armed != 0) {
    // Cleared first, so that a second crash during the restore goes straight on to the previous
    // action.
    s.crash_armed = 0;
    if (s.speaker_fd >= 0) ioctl(s.speaker_fd, KIOCSOUND, 0);
    tcsetattr(s.tty_fd, TCSANOW, &s.mode);
    static constexpr char kReset[] = "\x1b[?25h\r\n";
    [[maybe_unused]] ssize_t ignored = write(s.tty_fd, kReset, sizeof kReset - 1);
  }
  // The previous action must be back before the raise, or this handler would run again. SA_NODEFER
  // leaves the signal unblocked, so the raise acts at once.
  sigaction(signal, &s.previous[signal], nullptr);
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, &State().previous[signal]);
}

}  // namespace

void InstallHostSignals() {
  Install(SIGINT, OnInterrupt, SA_RESTART);
  Install(SIGTERM, OnTermination, SA_RESTART);
  Install(SIGHUP, OnTermination, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  for (int signal : kCrashSignals) Install(signal, OnCrash, SA_NODEFER);
}

bool TakeInterruptSignal() {
  if (State().interrupts == 0) return false;
  // A flag, not a count: several interrupts between two calls are reported as one.
  State().interrupts = 0;
  return true;
}

int TerminationSignal() {
  return State().termination;
}

void NoteTerminalClosed() {
  if (State().termination == 0) State().termination = SIGHUP;
}

bool TakeResizeSignal() {
  if (State().resized == 0) return false;
  State().resized = 0;
  return true;
}

void ArmCrashRestore(int tty_fd, const termios& mode, int speaker_fd) {
  HandlerState& s = State();
  // Disarmed while the fields change, so that a crash in between does not restore a half-written
  // mode.
  s.crash_armed = 0;
  s.tty_fd = tty_fd;
  s.mode = mode;
  s.speaker_fd = speaker_fd;
  s.crash_armed = 1;
}

void DisarmCrashRestore() {
  State().crash_armed = 0;
}

void IgnoreHangUps() {
  Install(SIGHUP, SIG_IGN, 0);
  // A write to a closed pipe then fails with EPIPE instead of ending the process.
  Install(SIGPIPE, SIG_IGN, 0);
}

}  // namespace zeb
