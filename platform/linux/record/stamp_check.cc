#include "platform/linux/record/stamp_check.h"

#include <algorithm>
#include <limits>

namespace zeb {
namespace {

constexpr size_t kStampOffset = 16;
constexpr size_t kMaxDigits = 20;  // 18446744073709551615
// Runs compared pairwise for sectors holding the same stamp; a card with more runs than this is
// judged by its first ones, in the order they were read.
constexpr size_t kMaxPairedRuns = 4096;

bool AllFill(const uint8_t* from, const uint8_t* to, uint8_t fill) {
  return std::all_of(from, to, [fill](uint8_t b) { return b == fill; });
}

// The stamp of `number` at this length of digits: blank, digits, blank, and fill elsewhere.
bool IsStampOf(const uint8_t* image, size_t sector_bytes, uint8_t fill, size_t digits) {
  const size_t end = kStampOffset + 2 + digits;
  return end <= sector_bytes && image[kStampOffset] == ' ' &&
         image[kStampOffset + 1 + digits] == ' ' && AllFill(image, image + kStampOffset, fill) &&
         AllFill(image + end, image + sector_bytes, fill);
}

std::string WithBytes(uint64_t sectors, uint32_t sector_bytes) {
  return std::to_string(sectors) + " sectors, " +
         std::to_string(sectors * static_cast<uint64_t>(sector_bytes)) + " bytes";
}

}  // namespace

std::optional<uint64_t> StampHeld(const uint8_t* image, size_t sector_bytes, uint8_t fill) {
  if (sector_bytes < kStampOffset + 3 || image[kStampOffset] != ' ') return std::nullopt;
  // A fill byte that is a digit or a blank makes the text's end ambiguous: each length of the
  // digit run is tried, shortest first.
  uint64_t number = 0;
  for (size_t n = 1; n <= kMaxDigits && kStampOffset + 1 + n < sector_bytes; ++n) {
    const uint8_t c = image[kStampOffset + n];
    if (c < '0' || c > '9') break;
    if (number > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10) break;
    number = number * 10 + (c - '0');
    // The program writes no leading zeros.
    if (n > 1 && image[kStampOffset + 1] == '0') break;
    if (IsStampOf(image, sector_bytes, fill, n)) return number;
  }
  return std::nullopt;
}

const char* VerdictName(ContentVerdict::Kind kind) {
  switch (kind) {
    case ContentVerdict::Kind::kOwnStamps:
      return "own-stamps";
    case ContentVerdict::Kind::kAliased:
      return "aliased";
    case ContentVerdict::Kind::kNoStamps:
      return "no-stamps";
  }
  return "own-stamps";
}

ContentVerdict JudgeContent(uint64_t checked, const std::vector<AliasRun>& runs, uint64_t unstamped,
                            uint32_t sector_bytes) {
  ContentVerdict verdict;
  verdict.sector_bytes = sector_bytes;
  verdict.checked = checked;
  verdict.unstamped = unstamped;
  for (const AliasRun& run : runs) verdict.aliased += run.sectors;
  if (runs.empty()) {
    verdict.kind =
        unstamped == 0 ? ContentVerdict::Kind::kOwnStamps : ContentVerdict::Kind::kNoStamps;
    return verdict;
  }
  verdict.kind = ContentVerdict::Kind::kAliased;
  verdict.example = runs.front();
  // Sector s holding the stamp of h: the higher of the two shares its storage with the lower.
  // Two sectors holding the same stamp share it as well, though neither is h.
  uint64_t usable = std::numeric_limits<uint64_t>::max();
  const size_t paired = std::min(runs.size(), kMaxPairedRuns);
  for (size_t i = 0; i < runs.size(); ++i) {
    const AliasRun& a = runs[i];
    usable = std::min(usable, std::max(a.first, a.holds));
    if (i >= paired) continue;
    for (size_t j = i + 1; j < paired; ++j) {
      const AliasRun& b = runs[j];
      const uint64_t h = std::max(a.holds, b.holds);
      if (h >= std::min(a.holds + a.sectors, b.holds + b.sectors)) continue;
      usable = std::min(usable, std::max(a.first + (h - a.holds), b.first + (h - b.holds)));
    }
  }
  verdict.usable_sectors = usable;
  return verdict;
}

std::string VerdictText(const ContentVerdict& v) {
  switch (v.kind) {
    case ContentVerdict::Kind::kOwnStamps:
      return "every sector read holds its own stamp (" + std::to_string(v.checked) + " sectors)";
    case ContentVerdict::Kind::kAliased: {
      std::string text = "addresses wrap: sector " + std::to_string(v.example->first) +
                         " holds the stamp of sector " + std::to_string(v.example->holds) + "; " +
                         std::to_string(v.aliased) + " of " + std::to_string(v.checked) +
                         " sectors read hold another sector's stamp";
      if (v.unstamped != 0) text += ", " + std::to_string(v.unstamped) + " none";
      return text +
             "; usable size the stamps prove: " + WithBytes(*v.usable_sectors, v.sector_bytes);
    }
    case ContentVerdict::Kind::kNoStamps:
      return std::to_string(v.unstamped) + " of " + std::to_string(v.checked) +
             " sectors read hold no stamp at all (not written, or lost)";
  }
  return "";
}

}  // namespace zeb
