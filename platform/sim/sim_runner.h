// Runs a program once on a simulated PC and keeps everything for inspection afterwards.
//
//   SimBuild build = BuildSimPc(scenario);          // drives, memory, keys, ...
//   SimRun run = RunOnSimPc(std::move(build.pc), program, scenario.print_tones);
//   run.Record();                                   // what zeb-sim prints
//   run.pc->Disk().DriveAt(0) ...                   // the drives after the run
//
// The program is RunZeb for zeb-sim, or any routine over a RunState in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "platform/sim/sim_options.h"
#include "platform/sim/sim_pc.h"

namespace zeb {

using SimProgram = std::function<void(RunState&)>;

struct SimBuild {
  std::unique_ptr<SimPc> pc;  // null when a drive description is refused
  std::string error;          // one line naming the drive item
};

// Builds the PC of a scenario: arguments and environment in code page 437, the drives in order.
SimBuild BuildSimPc(const SimScenario& scenario);

enum class SimEnd {
  kExit,        // the program called Exit; exit_code holds its code
  kNoMoreKeys,  // the program waited for a key and the script had none left
  kStuck,       // the program polled the keyboard without end (see SimPc::kIdlePollLimit)
  kReturned,    // the program returned without calling Exit
  kFailed,      // the program threw (a fault of the program, not of the scenario)
};

struct SimRun {
  std::unique_ptr<SimPc> pc;
  std::unique_ptr<RunState> state;  // the program's record as it was at the end
  SimEnd end = SimEnd::kExit;
  uint8_t exit_code = 0;
  std::string problem;  // for kStuck, kReturned and kFailed: what happened
  bool print_tones = false;

  // The rows that scrolled off, oldest first, then the 25 rows of the screen: UTF-8, trailing
  // blanks removed.
  std::vector<std::string> RecordRows() const;
  // The screen row (1 to 25) as UTF-8 without trailing blanks.
  std::string Row(int row) const;
  // zeb-sim's standard output: the record rows, "tones: ..." when asked for, "cursor: ROW COL",
  // "exit: N" (or "exit: none" when the program did not exit), one per line.
  std::string Record() const;
};

// However the run ends, the PC's observers are told of the row the cursor stands on at the end.
SimRun RunOnSimPc(std::unique_ptr<SimPc> pc, const SimProgram& program, bool print_tones = false);

}  // namespace zeb
