// Watches every transfer of a simulated run at the moment it reaches its drive, and judges it
// against ZEB's RunState as it is then.
//
// What a transfer may be, by the settled operation (no transfer at all before one is settled):
//   Test       verify of `drive`; a write of one sector of `drive` (the repair of a failing one)
//   Overwrite  write of `drive`
//   Read       read of `drive`
//   Copy       read of `drive`, write of `secondDrive`
//   Compare    read of `drive` and of `secondDrive`
// and every transfer lies in [firstSector, lastSector] and in the block in progress,
// [currentSector, currentSector + blockSectors). Copy writes only what it has just read: the
// transfer before its write is the successful read of the same sectors from `drive`, or the
// failed write that it repeats.
// Anything else is a violation, recorded with what the record held at that moment; the transfer
// itself still goes ahead, so the run can be inspected to its end.
//
//   WriteGuard guard;
//   SimOutcome r = RunGuardedScenario({"--drive", "sectors=100", "--keys", "..."}, guard);
//   EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "platform/bios_disk.h"
#include "platform/sim/sim_runner.h"
#include "tests/support/sim_run.h"

namespace zeb {

// Thrown from the disk observer once the request budget is spent, before the transfer reaches
// its drive. No routine of ZEB catches it; the runner ends the run as one that failed with an
// unknown exception, and BudgetSpent() tells the two apart.
struct WriteGuardBudgetStop {};

class WriteGuard {
 public:
  // After `request_budget` transfers the next one stops the run (0: no limit).
  explicit WriteGuard(uint64_t request_budget = 0) : budget_(request_budget) {}

  // Watches the disk of `st`'s PC from now on, judging against `st`. Both must outlive the run.
  void Watch(RunState& st);

  // The judgement of one transfer, `previous` being the transfer before it (null for the first):
  // empty when it is allowed, else what is wrong.
  static std::string Judge(const RunState& st, const DiskRequest& request,
                           const DiskRequest* previous = nullptr);

  const std::vector<std::string>& Violations() const { return violations_; }
  const std::vector<DiskRequest>& Requests() const { return requests_; }
  bool BudgetSpent() const { return budget_spent_; }

 private:
  void Observe(const RunState& st, const DiskRequest& request);

  uint64_t budget_;
  bool budget_spent_ = false;
  std::vector<DiskRequest> requests_;
  std::vector<std::string> violations_;
};

// `program` run with `guard` watching from its first instruction.
SimProgram Guarded(WriteGuard& guard, SimProgram program);

// RunScenario (sim_run.h) with `guard` watching every transfer; the outcome's requests are the
// transfers the guard saw.
SimOutcome RunGuardedScenario(const std::vector<std::string>& args, WriteGuard& guard);

}  // namespace zeb
