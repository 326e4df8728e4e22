/*
 * Backs the PC's memory with one zeroed host allocation and hands out blocks from it in rising
 * order. Allocate moves next_free_ towards free_end_ and records each block after the program data
 * area, which the constructor enters first. RoomAt searches those records, whereas At checks only
 * the arena's bounds.
 */
#include "platform/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zeb {

namespace {
constexpr uint32_t kAlignment = 4096;
uint32_t RoundUp(uint32_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }
}  // namespace

void ConventionalMemory::Free::operator()(uint8_t* p) const { std::free(p); }

ConventionalMemory::ConventionalMemory(uint32_t free_bytes)
    : arena_(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kSizeBytes))),
      free_end_(kFreeStartLinear + std::min(free_bytes, kMaxFreeBytes)) {
  if (!arena_) throw std::bad_alloc();
  std::memset(arena_.get(), 0, kSizeBytes);
  blocks_.push_back(Block{kProgramDataLinear, kProgramDataBytes});
}

uint32_t ConventionalMemory::LargestFreeBlock() const { return free_end_ - next_free_; }

std::optional<FarPtr> ConventionalMemory::Allocate(uint32_t bytes) {
  const uint32_t rounded = RoundUp(std::max<uint32_t>(bytes, 1));
  if (rounded > LargestFreeBlock()) return std::nullopt;
  const uint32_t start = next_free_;
  next_free_ += rounded;
  // Keeps the requested size, not the rounded one: Allocate(5000) uses up 8192 bytes, yet RoomAt
  // at its start gives 5000.
  blocks_.push_back(Block{start, bytes});
  return FarPtr{static_cast<uint16_t>(start >> 4), 0};
}

uint8_t* ConventionalMemory::At(FarPtr p, uint32_t bytes) {
  const uint64_t linear = p.Linear();
  // The 64-bit sum cannot wrap, however large the count.
  if (linear + bytes > kSizeBytes) return nullptr;
  return arena_.get() + linear;
}

uint32_t ConventionalMemory::RoomAt(FarPtr p) const {
  const uint32_t linear = p.Linear();
  for (const Block& b : blocks_) {
    if (linear >= b.start && linear < b.start + b.bytes) return b.start + b.bytes - linear;
  }
  return 0;
}

}  // namespace zeb
