// What a command line run (command_line.h) would do, worked out before the dialog and before
// anything is opened for writing: its drives with what the system says of them, the range,
// the operation, and every reason it would be refused. `zeb --plan` prints it as JSON; a real
// run with a refusal stops before the dialog with status 1 and the reason.
//
// Refused: a drive written that is in use (mounted, swap, held by the kernel, a loop device on
// an image), read-only, held by another program (a second zeb writing it), or too small for the
// range; a drive that cannot be opened; a range beyond the first drive's last sector; a written
// drive that is not the one --expect-serial, --expect-model or --expect-size names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/command_line.h"
#include "platform/linux/drives/host_drives.h"

namespace zeb {

struct PlannedDrive {
  const char* role = "drive";  // "drive", or "to" for the second drive
  size_t index = 0;            // in the drive table
  uint64_t sectors = 0;        // in the run's sectors
  bool written = false;
  std::vector<std::string> refused;  // why this drive would not be used as the run needs it
};

struct RunPlan {
  std::vector<PlannedDrive> drives;
  uint64_t first = 0;
  uint64_t last = 0;
  // Every reason the run would be refused, each a line that names its drive; empty: it runs.
  std::vector<std::string> refusals;
};

// `table` holds the command's drives, with their system facts read (ReadSystemFacts).
RunPlan MakeRunPlan(const Command& command, const HostDriveTable& table);

// The plan as a JSON document (one object, ended by a newline).
std::string PlanJson(const Command& command, const RunPlan& plan, const HostDriveTable& table);

}  // namespace zeb
