#include "platform/linux/record/sector_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace zeb {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

void AddLine(std::string& out, uint64_t pos, uint64_t size, char status) {
  out += Hex(pos) + "  " + Hex(size) + "  " + status + "\n";
}

}  // namespace

std::string SectorMapText(const std::optional<MapRange>& range, const MapAreas& areas,
                          std::optional<uint64_t> last_sector_done, bool finished,
                          const std::string& header_comments) {
  std::string out = header_comments;
  const uint64_t ss = range ? range->sector_bytes : 512;
  // The first sector not yet done: where the run would go on.
  uint64_t done_end = range ? range->first_sector : 0;
  if (range && last_sector_done) done_end = *last_sector_done + 1;
  out += "# current_pos  current_status  current_pass\n";
  out += Hex(done_end * ss) + "     " + (finished ? '+' : '?') + "               1\n";
  out += "#      pos        size  status\n";
  if (!range) return out;

  const uint64_t end = range->last_sector + 1;
  // Walks the range in pieces of one status, joining neighbours of the same status.
  uint64_t piece_start = range->first_sector;
  char piece_status = 0;
  auto emit = [&](uint64_t first, uint64_t stop, char status) {
    if (first >= stop) return;
    if (piece_status == status) return;  // extends the open piece
    if (piece_status != 0) AddLine(out, piece_start * ss, (first - piece_start) * ss, piece_status);
    piece_start = first;
    piece_status = status;
  };
  // The done part, then the rest; failed ranges cut into both.
  auto plain = [&](uint64_t first, uint64_t stop) {
    emit(first, std::min(stop, std::max(first, done_end)), '+');
    emit(std::max(first, done_end), stop, '?');
  };
  // Bad sectors: tried alone, or read with the wrong content where they did not fail; the
  // rest of the failed sectors non-trimmed; good the ones tried alone that passed. The three
  // sets do not overlap.
  SectorSet bad = areas.mismatched;
  for (const auto& [first, stop] : areas.failed.Ranges()) bad.Remove(first, stop);
  for (const auto& [first, stop] : areas.failed_alone.Ranges()) bad.Add(first, stop);
  SectorSet untrimmed = areas.failed;
  for (const auto& [first, stop] : areas.failed_alone.Ranges()) untrimmed.Remove(first, stop);
  SectorSet good = areas.passed_alone;
  for (const auto& [first, stop] : areas.failed.Ranges()) good.Remove(first, stop);
  for (const auto& [first, stop] : bad.Ranges()) good.Remove(first, stop);
  std::map<uint64_t, std::pair<uint64_t, char>> marked;
  for (const auto& [first, stop] : bad.Ranges()) marked.emplace(first, std::pair{stop, '-'});
  for (const auto& [first, stop] : untrimmed.Ranges()) marked.emplace(first, std::pair{stop, '*'});
  for (const auto& [first, stop] : good.Ranges()) marked.emplace(first, std::pair{stop, '+'});
  uint64_t at = range->first_sector;
  for (const auto& [mark_first, mark] : marked) {
    const uint64_t a = std::max(mark_first, range->first_sector);
    const uint64_t b = std::min(mark.first, end);
    if (a >= b) continue;
    plain(at, a);
    emit(a, b, mark.second);
    at = b;
  }
  plain(at, end);
  if (piece_status != 0) AddLine(out, piece_start * ss, (end - piece_start) * ss, piece_status);
  return out;
}

}  // namespace zeb
