// The block run loop and the summary.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Walks firstSector..lastSector of `drive` in blocks of at most sectorsPerBlock sectors and does
// the settled operation on each; Esc between blocks ends the program. Ends in ShowSummary.
// Copy writes a block to the target only when its read succeeded.
[[noreturn]] void RunBlocks(RunState& st);

// Prints the counters, sounds the end signal and ends the program with exit code 0.
[[noreturn]] void ShowSummary(RunState& st);

}  // namespace zeb
