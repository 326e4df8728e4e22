// The bad-sector map of a run (ZEB_MAPFILE=PATH), in GNU ddrescue's mapfile format, so that
// ddrescuelog and ddrescue itself can read it:
//
//   # Mapfile. Created by zeb 1.40
//   # Command line: zeb
//   # Start time:   2026-12-24 00:15:02
//   # Current time: 2026-12-24 00:47:13
//   # current_pos  current_status  current_pass
//   0x00100000     +               1
//   #      pos        size  status
//   0x00000000  0x0000A000  +
//   0x0000A000  0x00000200  -
//   ...
//
// Positions and sizes are bytes of the run's drive (sectors times its sector size), over exactly
// the run's range, each area marked by what was done to it, in ddrescue's meaning:
//   "+"  finished, and the sectors Test's retest found good past where an interrupted run stopped
//   "*"  failed as part of a block that was never split (non-trimmed): every block of an
//        Overwrite, Read, Copy or Compare that failed, and what an interrupted Test had not yet
//        retested of its failing block
//   "-"  failed when tried alone (bad sector): the sectors of Test's retest that failed, a last
//        block of one sector; and the sectors whose content did not match (the data is not
//        what was written: bad for whoever needs it)
//   "?"  not tried
// A failure on either drive of a Copy or Compare counts. So `ddrescue SRC DST MAP` (without -r)
// goes on where zeb stopped: it trims and scrapes the "*" areas sector by sector, copies the "?"
// ones, and leaves the "-" ones alone. current_pos is the byte behind the last sector done;
// current_status "+" once the run reached its summary, "?" otherwise. A run that never settled a
// range gets a map without data lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/record/run_record.h"

namespace zeb {

struct MapRange {
  uint64_t first_sector = 0;
  uint64_t last_sector = 0;
  uint32_t sector_bytes = 512;
};

// What the run found, as RunRecord has it.
struct MapAreas {
  SectorSet failed;        // every failed sector
  SectorSet failed_alone;  // of those, the ones tried alone
  SectorSet passed_alone;  // tried alone and good
  SectorSet mismatched;    // read, but not holding what was expected
};

// The mapfile text. `range` is empty when the run settled none.
std::string SectorMapText(const std::optional<MapRange>& range, const MapAreas& areas,
                          std::optional<uint64_t> last_sector_done, bool finished,
                          const std::string& header_comments);

}  // namespace zeb
