/*
 * Runs a program on the simulated PC through RunSimCommand and gathers its output, status,
 * transfers and final machine in one SimOutcome. The queries then read from that kept state, so
 * they can be asked in any order after the run.
 */
#include "tests/support/sim_run.h"

#include <sstream>

#include "driver/entry.h"
#include "platform/drives/drive_layer.h"

namespace zeb {

std::string SimOutcome::Row(int row) const {
  return run ? run->Row(row) : std::string();
}

std::vector<std::string> SimOutcome::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool SimOutcome::Shows(std::string_view text) const {
  if (!run) return false;
  for (const std::string& row : run->RecordRows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<uint8_t> SimOutcome::DriveBytes(size_t drive, uint64_t lba, uint32_t count) const {
  if (!run || drive >= run->pc->Disk().DriveCount()) return {};
  // Goes beneath the wrapping layers to the drive that holds the data, so that looking at sectors
  // does not set off the faults under test.
  Drive& store = InnermostDrive(run->pc->Disk().DriveAt(drive));
  // `count` is widened first, so on a 64-bit host the product is not limited to 32 bits.
  std::vector<uint8_t> bytes(size_t{count} * store.SectorSize());
  store.Read(lba, count, bytes.data());
  return bytes;
}

size_t SimOutcome::CountRequests(uint8_t function) const {
  size_t n = 0;
  for (const DiskRequest& r : requests) n += r.function == function ? 1 : 0;
  return n;
}

SimOutcome RunScenarioWith(const SimProgram& program, const std::vector<std::string>& args) {
  SimOutcome outcome;
  std::ostringstream out, err;
  // Captured as a plain pointer, valid only while `outcome` stays where it is.
  auto* requests = &outcome.requests;
  outcome.status = RunSimCommand(args, out, err, program, &outcome.run,
                                 [requests](const DiskRequest& r) { requests->push_back(r); });
  // The observer points into this outcome, which is about to move.
  if (outcome.run) outcome.run->pc->Disk().SetRequestObserver({});
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

SimOutcome RunScenario(const std::vector<std::string>& args) {
  return RunScenarioWith([](RunState& st) { RunZeb(st); }, args);
}

}  // namespace zeb
