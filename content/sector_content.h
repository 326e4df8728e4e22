// What a block of sectors is expected to hold, and the comparison of a block with it.
//
// The stamp: in each sector image, byte 16 is a blank, then the sector's number in decimal
// digits, then a blank; every other byte is the fill byte.
#pragma once

#include <cstdint>

#include "driver/run_state.h"

namespace zeb {

// Writes the stamps of sectors first ... first + count - 1 into sector images 0 ... count - 1 of
// PatternBuffer; only bytes 16 to 17 + digits of each image change. count is at most
// sectorsPerBlock.
void StampSectorNumbers(RunState& st, SectorNumber first, SectorNumber count);

// True when the first `count` bytes of a and b agree; stops at the first difference.
bool BuffersEqual(const uint8_t* a, const uint8_t* b, uint16_t count);

// Compares the first byte_count bytes (its low 16 bits) of ReadBuffer and PatternBuffer; a
// difference is reported as "Vergleichs-Fehler!" from column 58, may wait, and is counted.
void CheckBlockEqual(RunState& st, SectorNumber byte_count);

}  // namespace zeb
