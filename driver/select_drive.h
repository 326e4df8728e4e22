// Drive selection and the run parameters.
#pragma once

#include <string>

#include "driver/run_state.h"

namespace zeb {

// Capacity in GB (10^9 bytes) of sectors * sector_size, exact to the nearest thousandth (halves
// up), with three decimals.
std::string FormatCapacityGb(SectorNumber sectors, uint16_t sector_size);

// The two lines saying that the disk extensions are required.
void ShowExtensionsRequired(RunState& st);

// Counts and lists the drives, lets the user pick one with extensions and shows its parameters.
// Leaves `drive` set and probed last, or ends the program.
void SelectDrive(RunState& st);

// Asks for firstSector, lastSector, waitOnError and waitOnDelay.
void AskRunParameters(RunState& st);

}  // namespace zeb
