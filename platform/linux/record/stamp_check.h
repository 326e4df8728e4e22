// What a mismatching sector of a Read with content check of stamped sectors holds, and the one
// verdict such a run ends with.
//
// A stamp (content/sector_content.h): byte 16 of the sector a blank, then the sector's number in
// decimal digits, then a blank; every other byte the fill byte. A sector that holds the valid
// stamp of another sector shows that the two addresses reach the same storage: a card that
// claims more than it has and wraps its addresses. From every such pair the verdict derives the
// first sector that shares its storage with a lower one: the usable size the stamps prove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb {

// The sector number whose valid stamp (with `fill`) the image holds; nullopt when it holds none.
std::optional<uint64_t> StampHeld(const uint8_t* image, size_t sector_bytes, uint8_t fill);

// Consecutive sectors that hold consecutive stamps of other sectors: sector first + k holds the
// stamp of sector holds + k.
struct AliasRun {
  uint64_t first = 0;
  uint64_t sectors = 0;
  uint64_t holds = 0;
};

struct ContentVerdict {
  enum class Kind { kOwnStamps, kAliased, kNoStamps };
  Kind kind = Kind::kOwnStamps;
  uint32_t sector_bytes = 512;
  uint64_t checked = 0;    // sectors read and compared
  uint64_t aliased = 0;    // sectors holding another sector's stamp
  uint64_t unstamped = 0;  // sectors holding no valid stamp
  // kAliased: the number of sectors from sector 0 before the first one the stamps show sharing
  // its storage with a lower one.
  std::optional<uint64_t> usable_sectors;
  std::optional<AliasRun> example;  // kAliased: the first run, to name one pair
};

// "own-stamps", "aliased", "no-stamps".
const char* VerdictName(ContentVerdict::Kind kind);

// The verdict over `checked` sectors of `sector_bytes`, of which the `runs` hold others' stamps
// and `unstamped` hold none. Addresses that alias win over sectors without a stamp: they explain
// the run.
ContentVerdict JudgeContent(uint64_t checked, const std::vector<AliasRun>& runs, uint64_t unstamped,
                            uint32_t sector_bytes = 512);

// The verdict as one sentence for the line below the screen and the log (no "zeb: " before it).
std::string VerdictText(const ContentVerdict& verdict);

}  // namespace zeb
