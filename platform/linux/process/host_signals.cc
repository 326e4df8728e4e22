#include "platform/linux/process/host_signals.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/linux/process/memory_fault_guard.h"

namespace zeb {
namespace {

constexpr int kMaxSignal = 65;

enum class Handling {
  kLeave,       // no handler: the default action neither ends nor stops, or cannot be caught
  kInterrupt,   // Ctrl-Break
  kIgnore,      // ignored
  kEnd,         // ends the program at the next safe point
  kStop,        // stops the process at the next safe point
  kContinue,    // continued after a stop
  kResize,      // the terminal changed its size
  kProgress,    // a request for a line of progress
  kCrash,       // the process cannot go on
  kCrashOrEnd,  // a crash when the kernel made it, an end when a process sent it
};

Handling HandlingOf(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGURG:
      return Handling::kLeave;
    case SIGINT:
      return Handling::kInterrupt;
    case SIGUSR1:
      return Handling::kProgress;
    case SIGUSR2:
    case SIGPIPE:
    case SIGXFSZ:
      return Handling::kIgnore;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Handling::kStop;
    case SIGCONT:
      return Handling::kContinue;
    case SIGWINCH:
      return Handling::kResize;
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
    case SIGFPE:
    case SIGILL:
      return Handling::kCrash;
    case SIGTRAP:
    case SIGSYS:
      return Handling::kCrashOrEnd;
    default:
      // Every other classic signal ends the process by default, and so does every real-time
      // one. The C library keeps the few numbers between the two ranges for its threads.
      if (signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX)) return Handling::kEnd;
      return Handling::kLeave;
  }
}

// Signals whose being ignored at the start is kept (see host_signals.h).
bool KeepsInheritedIgnore(int signal) {
  return signal == SIGHUP || HandlingOf(signal) == Handling::kStop;
}

// Everything the handlers touch. Written by handlers: the flags; by the host: the crash record.
struct HandlerState {
  volatile sig_atomic_t interrupts = 0;
  volatile sig_atomic_t termination = 0;
  volatile sig_atomic_t stop = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t progress = 0;
  volatile sig_atomic_t crash_armed = 0;
  int tty_fd = -1;
  int speaker_fd = -1;
  volatile sig_atomic_t note_fd = -1;
  termios mode{};
  struct sigaction previous[kMaxSignal] {};
};

HandlerState& State() {
  static HandlerState state;
  return state;
}

void OnInterrupt(int) {
  State().interrupts = 1;
}

void OnTermination(int signal) {
  HandlerState& s = State();
  if (s.termination == 0) s.termination = signal;
}

void OnStop(int signal) {
  State().stop = signal;
}

void OnContinue(int) {
  State().continued = 1;
}

void OnResize(int) {
  State().resized = 1;
}

void OnProgress(int) {
  State().progress = 1;
}

// The line for the crash note, built without allocating.
void NoteCrash(int fd, int signal) {
  const char* name = "a crash signal";
  switch (signal) {
    case SIGSEGV:
      name = "SIGSEGV";
      break;
    case SIGBUS:
      name = "SIGBUS";
      break;
    case SIGABRT:
      name = "SIGABRT";
      break;
    case SIGFPE:
      name = "SIGFPE";
      break;
    case SIGILL:
      name = "SIGILL";
      break;
  }
  static constexpr char kPrefix[] = "--- end\nend:     crash signal ";
  char line[96];
  size_t n = 0;
  for (const char* p = kPrefix; *p != '\0'; ++p) line[n++] = *p;
  for (const char* p = name; *p != '\0' && n < sizeof line - 1; ++p) line[n++] = *p;
  line[n++] = '\n';
  [[maybe_unused]] ssize_t ignored = write(fd, line, n);
}

// Async-signal-safe only: tcsetattr, ioctl, write.
void RestoreArmed() {
  HandlerState& s = State();
  if (s.crash_armed != 0) {
    s.crash_armed = 0;
    if (s.speaker_fd >= 0) ioctl(s.speaker_fd, KIOCSOUND, 0);
    tcsetattr(s.tty_fd, TCSANOW, &s.mode);
    static constexpr char kReset[] = "\x1b[?25h\r\n";
    [[maybe_unused]] ssize_t ignored = write(s.tty_fd, kReset, sizeof kReset - 1);
  }
}

// Async-signal-safe only: the above, sigaction, raise.
void OnCrash(int signal) {
  HandlerState& s = State();
  if (s.note_fd >= 0) {
    NoteCrash(s.note_fd, signal);
    s.note_fd = -1;
  }
  RestoreArmed();
  struct sigaction course = s.previous[signal];
  // A crash must end the process, also where the parent had the signal ignored.
  if (course.sa_handler == SIG_IGN) course.sa_handler = SIG_DFL;
  sigaction(signal, &course, nullptr);
  raise(signal);
}

// A guarded access to held bytes (memory_fault_guard.h) is resolved and made again; any other
// segmentation fault is a crash.
void OnSegmentationFault(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0 && ResolveGuardedFault(info->si_addr)) return;
  OnCrash(signal);
}

bool IsSegmentationHandler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnSegmentationFault;
}

// A positive si_code is the kernel's own (a breakpoint trap, a system call that seccomp forbids);
// kill, sigqueue and tgkill give 0 or less.
void OnCrashOrEnd(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0) {
    OnCrash(signal);
  } else {
    OnTermination(signal);
  }
}

void Install(int signal, Handling handling) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  switch (handling) {
    case Handling::kLeave:
      return;
    case Handling::kInterrupt:
      action.sa_handler = OnInterrupt;
      break;
    case Handling::kIgnore:
      action.sa_handler = SIG_IGN;
      break;
    case Handling::kEnd:
      action.sa_handler = OnTermination;
      break;
    case Handling::kStop:
      action.sa_handler = OnStop;
      // The kernel sends SIGTTIN and SIGTTOU to a background zeb that reads the terminal or
      // changes its mode, and would send them again on every restart of the call: the call
      // ends with EINTR instead, and the host stops at its next safe point.
      if (signal != SIGTSTP) action.sa_flags = 0;
      break;
    case Handling::kContinue:
      action.sa_handler = OnContinue;
      break;
    case Handling::kResize:
      action.sa_handler = OnResize;
      break;
    case Handling::kProgress:
      action.sa_handler = OnProgress;
      break;
    case Handling::kCrash:
      action.sa_handler = OnCrash;
      action.sa_flags = SA_NODEFER;
      if (signal == SIGSEGV) {
        action.sa_sigaction = OnSegmentationFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
      }
      break;
    case Handling::kCrashOrEnd:
      action.sa_sigaction = OnCrashOrEnd;
      action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
      break;
  }
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN && KeepsInheritedIgnore(signal)) return;
  // Installed before (EnsureGuardedFaultHandler): the course of a crash stays the one it had.
  if (!IsSegmentationHandler(current)) State().previous[signal] = current;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallHostSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal = 1; signal <= SIGRTMAX && signal < kMaxSignal; ++signal) {
    const Handling handling = HandlingOf(signal);
    if (handling == Handling::kLeave) continue;
    Install(signal, handling);
    sigaddset(&handled, signal);
  }
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

bool EnsureGuardedFaultHandler() {
  struct sigaction current {};
  if (sigaction(SIGSEGV, nullptr, &current) != 0) return false;
  if (!IsSegmentationHandler(current)) Install(SIGSEGV, Handling::kCrash);
  return sigaction(SIGSEGV, nullptr, &current) == 0 && IsSegmentationHandler(current);
}

bool TakeInterruptSignal() {
  if (State().interrupts == 0) return false;
  State().interrupts = 0;
  return true;
}

int TerminationSignal() {
  return State().termination;
}

void NoteTerminalClosed() {
  if (State().termination == 0) State().termination = SIGHUP;
}

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    if (signal == SIGRTMIN) return "SIGRTMIN";
    if (signal == SIGRTMAX) return "SIGRTMAX";
    return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  if (signal == SIGIO) return "SIGIO";  // the C library calls it by its other name, SIGPOLL
  const char* name = sigabbrev_np(signal);
  if (name == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + name;
}

int TakeStopSignal() {
  const int signal = State().stop;
  if (signal != 0) State().stop = 0;
  return signal;
}

bool StopLikeSignal(int signal) {
  struct sigaction mine {};
  if (sigaction(signal, nullptr, &mine) != 0 || mine.sa_handler == SIG_IGN) return false;
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, nullptr);
  raise(signal);  // the process stands still here until SIGCONT
  sigaction(signal, &mine, nullptr);
  return true;
}

bool HostSignalPending() {
  const HandlerState& s = State();
  return s.termination != 0 || s.stop != 0 || s.continued != 0;
}

bool TakeContinueSignal() {
  if (State().continued == 0) return false;
  State().continued = 0;
  return true;
}

bool TakeResizeSignal() {
  if (State().resized == 0) return false;
  State().resized = 0;
  return true;
}

bool TakeProgressSignal() {
  if (State().progress == 0) return false;
  State().progress = 0;
  return true;
}

void ArmCrashRestore(int tty_fd, const termios& mode, int speaker_fd) {
  HandlerState& s = State();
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
  Install(SIGHUP, Handling::kIgnore);
  Install(SIGPIPE, Handling::kIgnore);
}

void RestoreTerminalAfterCrash() {
  RestoreArmed();
}

void SetCrashNoteFd(int fd) {
  State().note_fd = fd;
}

}  // namespace zeb
