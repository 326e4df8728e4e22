// What a run came to, as the exit status of zeb: the host watches the BIOS calls and the finished
// rows (pc_observer.h) and, when the program ends by itself, turns its end into a status that
// tells the outcome. The program proper ends with 0 whatever happened (255 after Ctrl-C); a
// script or a fleet needs to know whether the disk was done without a failure. In a run of two
// passes (a verified wipe) it watches both: their failures and mismatches count together, and
// the summary is the last pass's (the host runs the second only after the first reached its own).
//
//   0    the run reached its summary with no failed request, no refused write, no mismatch
//        (also: the help, --help, --version, --plan)
//   1    zeb could not start, or the dialog refused to run (no disk, an unusable setting, a
//        refused drive); out of memory; a final flush, report or map that failed
//   2    usage error: an unknown --option or a bad value, before the dialog; a switch the dialog
//        answers with "Ungültiger Parameter"
//   3    the key script is used up, or a prompt came that the command line has no answer for
//   4    ended by Esc or Ctrl-C (or a No at a start-up question) before the summary
//   8    bit: the run reached its summary with failed requests or refused writes counted
//   16   bit: the run reached its summary with mismatches counted (with 8: 24)
//   128+N  ended by signal N (SIGTERM 143, SIGHUP 129, a closed terminal too)
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/process/host_exit.h"
#include "platform/pc_observer.h"

namespace zeb {

inline constexpr int kStatusCannotStart = 1;
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusEndedEarly = 4;
inline constexpr int kStatusFailures = 8;
inline constexpr int kStatusMismatches = 16;

class RunOutcome final : public PcObserver {
 public:
  void BiosCallFinished(const BiosCall& call) override;
  void RowFinished(const ScreenRow& row) override;

  // Failed transfers (a refused write among them), as the BIOS calls returned them.
  uint64_t FailedRequests() const { return failed_requests_; }
  // Rows that report a mismatch ("Vergleichs-Fehler!"), in a Compare or a Read with check.
  uint64_t Mismatches() const { return mismatches_; }
  bool ReachedSummary() const;

  // The status of an end the program decided with `code` (0, or 255 after Ctrl-C).
  int ProgramStatus(int code) const;

  // Stage kOutcome of the exit path: the program's end becomes ProgramStatus.
  HostExit::Finisher Finisher() const;

 private:
  uint64_t failed_requests_ = 0;
  uint64_t mismatches_ = 0;
  std::string last_row_;  // the last finished row that held anything
};

}  // namespace zeb
