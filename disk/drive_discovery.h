// How many hard disks the BIOS serves, and whether a drive offers the disk extensions.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Function 08h: driveCount is the number of hard disks, 0 when the call fails.
void CountDrives(RunState& st);

// Function 41h, then 48h: sets extensionsPresent and, when true, totalSectors. When the
// parameters cannot be read the program ends ("Abbruch! Bei Zugriff auf INT 13 trat ein
// schwerer Fehler auf.").
void ProbeDrive(RunState& st, uint8_t drive);

}  // namespace zeb
