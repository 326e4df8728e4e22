// Signals of the Linux host.
//
// The handlers only note what arrived; the host acts on it at its next safe point (a screen
// output, a key wait, a tone, the end of a disk request). Crash signals are the exception: the
// process cannot go on, so their handler puts the terminal back with async-signal-safe calls and
// then lets the signal take the course it had before (default action or a sanitizer's report).
//
// Every signal whose default action would end or stop the process has a handling:
//
//   SIGINT                          Ctrl-Break for the program
//   SIGUSR1                         a line of progress (run_progress.h), as dd gives one
//   SIGUSR2                         ignored
//   SIGPIPE, SIGXFSZ                ignored: their errors (EPIPE, EFBIG) fail the call that meets
//                                   them, and the host handles them there
//   SIGTSTP, SIGTTIN, SIGTTOU       stop: once the request in progress is done, the terminal is
//                                   given back and the process stops; SIGCONT takes raw mode again
//                                   and redraws the screen
//   SIGSEGV, SIGBUS, SIGABRT,       crash (a SIGSEGV of a guarded access to held bytes is
//     SIGFPE, SIGILL                resolved instead, memory_fault_guard.h)
//   SIGTRAP, SIGSYS                 made by the kernel (a breakpoint, a forbidden system call):
//                                   crash; sent by a process: as SIGTERM
//   every other one (SIGTERM,       end: the request in progress ends and is reported, no other
//     SIGHUP, SIGQUIT, SIGALRM,     request starts, then the final screen, the terminal restored
//     SIGXCPU, SIGVTALRM, SIGPROF,  and exit status 128 + signal
//     SIGIO, SIGPWR, SIGSTKFLT,
//     the real-time signals)
//
// A signal ignored when zeb was started stays ignored where that is the caller's plain wish:
// SIGHUP (nohup: the caller wants no hang-up signal to end the program) and the three stop
// signals (a caller without job control could never continue a stopped zeb). Every other signal
// is taken over whatever the parent left, and every handled signal is unblocked: a parent that
// blocked or ignored SIGINT or SIGTERM must not make Ctrl-C or SIGTERM do nothing.
//
// Signals belong to the process, so what the handlers note is the host's one piece of
// process-wide state; the host PC reads it through these functions.
#pragma once

#include <termios.h>

#include <string>

namespace zeb {

// Installs the handlers of the table above and unblocks the signals they handle. Interrupted
// system calls are restarted, so disk I/O never sees EINTR.
void InstallHostSignals();

// The SIGSEGV handler that resolves guarded accesses to held bytes (memory_fault_guard.h), on
// its own where InstallHostSignals has not run (a test); true when it is in place.
bool EnsureGuardedFaultHandler();

// True once for each SIGINT since the last call.
bool TakeInterruptSignal();

// The first ending signal that arrived, or 0 when none has.
int TerminationSignal();
// The host found the terminal closed: from now on it counts as SIGHUP.
void NoteTerminalClosed();
// The signal's name: "SIGTERM", "SIGRTMIN+3".
std::string SignalName(int signal);

// The stop signal that arrived since the last call (SIGTSTP, SIGTTIN, SIGTTOU), or 0.
int TakeStopSignal();
// Stops the process as `signal` does by default, and returns once it is continued (at once when
// the kernel does not stop it: a process group no shell waits for cannot be stopped by these
// signals). The handler is back in place when it returns. False, without a stop, when the signal
// is ignored (kept so from the start).
bool StopLikeSignal(int signal);
// True once after each SIGCONT since the last call.
bool TakeContinueSignal();

// An ending signal, a stop or a continue waits to be acted on.
bool HostSignalPending();

// True once for each change of the terminal size since the last call.
bool TakeResizeSignal();

// True once for each SIGUSR1 since the last call: a line of progress is asked for, as of dd.
bool TakeProgressSignal();

// What a crash has to put back: the terminal's mode before the host changed it, and the console
// speaker to silence (-1 when none). Armed while the terminal is in raw mode.
void ArmCrashRestore(int tty_fd, const termios& mode, int speaker_fd);
void DisarmCrashRestore();
// What the crash path does for the terminal, when armed, for an end that cannot take the exit
// path; async-signal-safe.
void RestoreTerminalAfterCrash();

// For a run without a terminal: the end of the session that started it (a dropped ssh
// connection, a closed window: SIGHUP) and a reader of its output that went away (SIGPIPE) do
// not end it.
void IgnoreHangUps();

// A file that a crash is noted in (the run log): the crash handler appends one line,
// "end: crash signal SIGSEGV", with a single write. -1 notes nothing.
void SetCrashNoteFd(int fd);

}  // namespace zeb
