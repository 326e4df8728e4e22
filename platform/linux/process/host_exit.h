// The one way out of zeb on the Linux host.
//
// Every end of the process after the screen has started goes through HostExit::End: an exit the
// program decides (summary, Esc, refusals, help: its exit code; Ctrl-C: 255), a signal the host
// ends on (SIGTERM, SIGHUP, a closed terminal), and out of memory. End runs the registered
// finishers in the order of their stage, and in the order they were added within one stage:
//
//   kScreen    the final screen reaches the terminal
//   kOutcome   an end the program decided gets the status of the run's outcome (run_outcome.h)
//   kDrives    every drive that was written is flushed to the device (its write cache included),
//              and every drive puts back what it changed for the run (its queue's merging)
//   kRecord    the record of the run is finished
//   kTerminal  the speaker is silenced and the terminal's mode restored
//
// then writes the host's lines (why the process ends, what failed on the way out) to stderr below
// the screen, and ends the process with the status. A finisher that fails says so through
// ExitReport::Fail: its line is shown, and a run that would have ended with 0 ends with 1. An End
// from inside a finisher (say, memory running out there) goes on with the finishers after it, so
// each one runs at most once and the terminal is restored in any case.
//
// Crash signals do not come here: a crashed process cannot safely flush, write files or allocate,
// so their handler (host_signals.h) only puts the terminal back with async-signal-safe calls.
// Writes up to the crash are durable by then all the same: image files are written synchronously;
// a block device's own write cache is what such a crash can lose.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/bios_disk.h"

namespace zeb {

// The exit status when the key script is used up and no terminal can give the next key, or a
// prompt has no answer.
inline constexpr int kStatusNoMoreKeys = 3;

// How the run ended.
struct RunEnd {
  // kNoMoreKeys: the program waits for a key, the key script is used up and there is no terminal.
  // With `prompt`, the prompt came that the command line has no answer for (answer_book.h).
  enum class Cause { kProgram, kSignal, kOutOfMemory, kNoMoreKeys };
  Cause cause = Cause::kProgram;
  int code = 0;        // kProgram: the program's exit code (0, or 255 after Ctrl-C)
  int signal = 0;      // kSignal: the signal (SIGHUP also for a closed terminal)
  std::string prompt;  // kNoMoreKeys of a command line: the prompt, and why it has no answer

  static RunEnd Program(int code) { return {Cause::kProgram, code, 0, {}}; }
  static RunEnd Signal(int signal) { return {Cause::kSignal, 0, signal, {}}; }
  static RunEnd OutOfMemory() { return {Cause::kOutOfMemory, 0, 0, {}}; }
  static RunEnd NoMoreKeys() { return {Cause::kNoMoreKeys, 0, 0, {}}; }
  static RunEnd NoAnswer(std::string prompt) {
    return {Cause::kNoMoreKeys, 0, 0, std::move(prompt)};
  }

  // The exit status before any finisher failed: the code, 128 + signal, 1 or kStatusNoMoreKeys.
  int Status() const;
  // The host's line on why the process ends ("zeb: ended by SIGTERM."), empty for kProgram.
  std::string Line() const;
};

// What the finishers of one end see and leave behind.
class ExitReport {
 public:
  explicit ExitReport(const RunEnd& end) : end_(end), status_(end.Status()) {}

  const RunEnd& End() const { return end_; }
  int Status() const { return status_; }
  // Something on the way out failed: `line` ("zeb: ...") is shown below the screen, and a status
  // of 0 becomes 1 (a run ended by Ctrl-C or a signal keeps its status).
  void Fail(std::string line);
  // The status of an end the program decided, from what the run came to; a failure of a
  // finisher before it still shows.
  void SetProgramStatus(int status) {
    if (status_ == end_.code) status_ = status;
  }
  // A line to show below the screen that changes no status.
  void Say(std::string line);
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  RunEnd end_;
  int status_;
  std::vector<std::string> lines_;
};

enum class ExitStage { kScreen, kOutcome, kDrives, kRecord, kTerminal };

class HostExit {
 public:
  using Finisher = std::function<void(ExitReport&)>;

  void Add(ExitStage stage, Finisher finisher);

  // Runs the finishers not run yet and returns the report; End without ending the process.
  ExitReport Finish(const RunEnd& end);

  // Finish, the report's lines to stderr, and the end of the process with its status.
  [[noreturn]] void End(const RunEnd& end);

 private:
  struct Entry {
    ExitStage stage;
    Finisher finisher;
  };
  std::vector<Entry> finishers_;  // sorted by stage, stable within one
  size_t next_ = 0;               // the first finisher not started yet
  ExitReport* report_ = nullptr;  // the report of an End under way
};

// The finisher of stage kDrives: Drive::Flush on every drive, in order; a failure fails the
// report with "zeb: Festplatte N = NAME: the final flush failed: ERROR". `names` are the drives'
// names as shown above the screen.
HostExit::Finisher FlushDrives(BiosDisk& disk, std::vector<std::string> names);

}  // namespace zeb
