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
// the run's range: "+" finished, "-" failed (the single sectors of Test's retest; whole blocks
// where the operation does not retest; on either drive of a Copy or Compare), "?" not tried.
// current_pos is the byte behind the last sector done; current_status "+" once the run reached
// its summary, "?" otherwise. A run that never settled a range gets a map without data lines.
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

// The mapfile text. `range` is empty when the run settled none.
std::string SectorMapText(const std::optional<MapRange>& range, const SectorSet& failed,
                          std::optional<uint64_t> last_sector_done, bool finished,
                          const std::string& header_comments);

}  // namespace zeb
