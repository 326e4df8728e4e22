// How far a run has come, for whoever cannot see the screen: percent done, bytes done of the
// range, throughput, elapsed and remaining time, in one line:
//
//   zeb: 42.0% done, 1.20 GB of 2.86 GB, 85.3 MB/s, elapsed 0:00:14, remaining 0:00:19
//
// Without a terminal the line goes to standard error every 10 seconds of a run and at once on
// SIGUSR1 (as dd does); with a terminal, the terminal's title shows it (the 80x25 screen stays as
// it is), pushed on the terminal's title stack at the first line and taken off at the end. The
// host watches the BIOS calls (pc_observer.h): the end of the furthest transfer of the run's
// drive within its range is the part done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "platform/linux/process/host_exit.h"
#include "platform/pc_observer.h"

namespace zeb {

struct ProgressFigures {
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
  int64_t elapsed_ns = 0;
};

// The line for these figures (without a line end): "zeb: 42.0% done, ...", with a `drive` name
// "zeb: sdb: 42.0% done, ...", so that the lines of runs side by side tell their disks apart.
std::string ProgressLine(const ProgressFigures& figures, const std::string& drive = "");

class RunProgress final : public PcObserver {
 public:
  static constexpr int64_t kLineIntervalNs = 10'000'000'000;  // standard error
  static constexpr int64_t kTitleIntervalNs = 1'000'000'000;  // the terminal's title

  // `to_title`: the terminal's title is the place, else standard error (`fd`). The time is the
  // end of each BIOS call, as the PC measured it. `drive_names` (by drive number, escaped for
  // display) name the run's drive in the lines on standard error.
  RunProgress(const RunState& state, int fd, bool to_title,
              std::vector<std::string> drive_names = {});

  void BiosCallFinished(const BiosCall& call) override;
  // The next pass of a run of several runs on `state`; the line counts that pass from its start.
  void Follow(const RunState& state);

  // Stage kTerminal of the exit path: the title as it was before the run.
  HostExit::Finisher Finisher();

 private:
  void Show(int64_t now_ns);

  const RunState* state_;
  int fd_;
  bool to_title_;
  std::vector<std::string> drive_names_;
  int64_t start_ns_ = -1;  // the end of the run's first transfer
  int64_t next_ns_ = 0;
  uint64_t done_sectors_ = 0;
  bool title_pushed_ = false;
};

}  // namespace zeb
