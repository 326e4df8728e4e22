/*
 * Turns the reason a run ends into an exit status and a line for stderr, and runs the registered
 * cleanup steps in stage order before the process exits. HostExit::End calls Finish, which passes
 * one ExitReport through the finishers still to run, then prints the report's lines and exits with
 * its status. The list position and the current report are members, so an End called by a finisher
 * continues the same pass.
 */
#include "platform/linux/process/host_exit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process/host_signals.h"

namespace zeb {

// SIGTERM (15) gives 143.
int RunEnd::Status() const {
  switch (cause) {
    case Cause::kProgram:
      return code;
    case Cause::kSignal:
      return 128 + signal;
    case Cause::kOutOfMemory:
      return 1;
    case Cause::kNoMoreKeys:
      return kStatusNoMoreKeys;
  }
  return 1;
}

std::string RunEnd::Line() const {
  switch (cause) {
    case Cause::kProgram:
      return "";
    case Cause::kSignal: {
      if (signal == SIGHUP) return "zeb: the terminal hung up (SIGHUP).";
      return "zeb: ended by " + SignalName(signal) + ".";
    }
    case Cause::kOutOfMemory:
      return "zeb: out of memory.";
    case Cause::kNoMoreKeys:
      if (!prompt.empty()) {
        return "zeb: no answer for the prompt " + prompt +
               "; the run ends before any further request.";
      }
      return "zeb: the key script (ZEB_KEYS) has no more keys, and there is no terminal to type "
             "the next one.";
  }
  return "";
}

void ExitReport::Fail(std::string line) {
  if (status_ == 0) status_ = 1;
  lines_.push_back(std::move(line));
}

void ExitReport::Say(std::string line) {
  lines_.push_back(std::move(line));
}

void HostExit::Add(ExitStage stage, Finisher finisher) {
  // Behind every finisher of its stage and before those of later stages; never before one that
  // has already started.
  auto at =
      std::upper_bound(finishers_.begin() + static_cast<std::ptrdiff_t>(next_), finishers_.end(),
                       stage, [](ExitStage s, const Entry& e) { return s < e.stage; });
  // With next_ at 3, a kScreen finisher added by a running kDrives one goes in at index 3 and runs
  // next.
  finishers_.insert(at, Entry{stage, std::move(finisher)});
}

ExitReport HostExit::Finish(const RunEnd& end) {
  ExitReport own(end);
  ExitReport* report = report_;
  // A nested end keeps the first end's status unless that was 0: memory running out after SIGTERM
  // still exits with 143. A nested kProgram end adds nothing, and its code is dropped.
  if (report == nullptr) {
    report = &own;
    const std::string line = end.Line();
    if (!line.empty()) report->Say(line);
  } else if (end.cause != RunEnd::Cause::kProgram) {
    report->Fail(end.Line());  // the way out itself was cut short
  }
  ExitReport* outer = report_;
  report_ = report;
  while (next_ < finishers_.size()) {
    // Copied: a finisher may add others, which moves the list.
    Finisher finisher = finishers_[next_++].finisher;
    // next_ has already moved past this finisher, so a nested Finish starts with the following
    // one.
    finisher(*report);
  }
  // `own` dies with this call, so report_ must not keep pointing to it.
  report_ = outer;
  return *report;
}

void HostExit::End(const RunEnd& end) {
  const ExitReport report = Finish(end);
  for (const std::string& line : report.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(report.Status());
}

HostExit::Finisher FlushDrives(BiosDisk& disk, std::vector<std::string> names) {
  // The disk is held by reference and must outlive the finisher.
  return [&disk, names = std::move(names)](ExitReport& report) {
    for (size_t i = 0; i < disk.DriveCount(); ++i) {
      const int error = disk.DriveAt(i).Flush();
      // A failed drive is reported without keeping later drives from their flush.
      if (error == 0) continue;
      const std::string name = i < names.size() ? names[i] : "?";
      report.Fail("zeb: Festplatte " + std::to_string(i) + " = " + name +
                  ": the final flush failed: " + std::strerror(error));
    }
  };
}

}  // namespace zeb
