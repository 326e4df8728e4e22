// Signals of the Linux host.
//
// The handlers only note what arrived; the host acts on it at its next safe point (a screen
// output, a key wait, a tone, the end of a disk request). Crash signals are the exception: the
// process cannot go on, so their handler puts the terminal back with async-signal-safe calls and
// then lets the signal take the course it had before (default action or a sanitizer's report).
//
// Signals belong to the process, so what the handlers note is the host's one piece of
// process-wide state; the host PC reads it through these functions.
#pragma once

#include <termios.h>

namespace zeb {

// Installs the handlers: SIGINT (Ctrl-C, Ctrl-Break for the program), SIGTERM and SIGHUP (end the
// program), SIGWINCH (terminal resized), and the crash signals SIGSEGV, SIGBUS, SIGABRT, SIGFPE
// and SIGILL. Interrupted system calls are restarted, so disk I/O never sees EINTR.
void InstallHostSignals();

// True once for each SIGINT since the last call.
bool TakeInterruptSignal();

// SIGTERM or SIGHUP, whichever came first, or 0 when neither has.
int TerminationSignal();
// The host found the terminal closed: from now on it counts as SIGHUP.
void NoteTerminalClosed();

// True once for each change of the terminal size since the last call.
bool TakeResizeSignal();

// What a crash has to put back: the terminal's mode before the host changed it, and the console
// speaker to silence (-1 when none). Armed while the terminal is in raw mode.
void ArmCrashRestore(int tty_fd, const termios& mode, int speaker_fd);
void DisarmCrashRestore();

// For a run without a terminal: the end of the session that started it (a dropped ssh
// connection, a closed window: SIGHUP) and a reader of its output that went away (SIGPIPE) do
// not end it.
void IgnoreHangUps();

}  // namespace zeb
