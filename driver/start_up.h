// Start-up: environment, banner, buffers, command-line switches, usage line, NT refusal.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Sets windows9xBox (COMSPEC's characters 2 to 6 are ":\WIN") and windowsNt (OS is WINDOWS_NT).
void DetectEnvironment(RunState& st);

// Returns with the buffers obtained and sectorSize/sectorsPerBlock set, or the program has ended
// (help, refusal).
void StartUp(RunState& st);

}  // namespace zeb
