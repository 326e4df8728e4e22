// The operation menu and the short dialog of each operation.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Offers T, S, L, K, V until an operation is settled; fills PatternBuffer for a confirmed
// Overwrite and for Read with the content check. Returns with `operation` set, or the program has
// ended (Esc).
void ChooseOperation(RunState& st);

// The second drive proposed for Copy and Compare: the next drive, or 0 after the last one.
DriveIndex ProposeSecondDrive(const RunState& st);

}  // namespace zeb
