// The start-up confirmations: boot-drive and sector-size warnings, the 32 KiB check, Esc hint.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Returns, or the program has ended (No at a warning, Esc, the consistency check).
void ConfirmStart(RunState& st);

}  // namespace zeb
