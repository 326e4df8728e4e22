// One extended read, write or verify of a run of consecutive sectors.
#pragma once

#include <string_view>

#include "driver/run_state.h"

namespace zeb {

enum AccessKind : uint8_t { kAccessRead = 2, kAccessWrite = 3, kAccessVerify = 4 };

// Writes the header line ("LABEL Festplatte D, NN Sektoren ab S") from column 1 of the current
// row, blank up to column 57 so that no tail of the header before it is left, and leaves the
// figures from column 58 on. Then issues the request through EvaluateAccess and lets
// UpdateProgress refresh the figures; repeats the whole step while the user asks for it.
// lastAccessOk tells how the last attempt ended. count * sectorSize must not exceed the buffer's
// 32 KiB.
void AccessBlock(RunState& st, const TransferBuffer& buffer, DriveIndex drive, SectorNumber start,
                 SectorNumber count, AccessKind kind, std::string_view label);

}  // namespace zeb
