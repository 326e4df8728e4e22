/*
 * Backs the 640 KiB with one page-aligned host allocation, hands out blocks by advancing
 * next_free_, and can postpone copying read data into the arena. While a range is held, the arena
 * bytes under it are stale and the current ones stand in its HeldBytes. MayHold comes before a
 * read and Hold after it; At, Fault, TakeOver, SetGuard(nullptr) and the destructor settle held
 * ranges through MoveOver.
 */
#include "platform/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zeb {

namespace {
constexpr uint32_t kAlignment = 4096;
uint32_t RoundUp(uint32_t bytes) {
  return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}
}  // namespace

void ConventionalMemory::Free::operator()(uint8_t* p) const {
  std::free(p);
}

ConventionalMemory::ConventionalMemory(uint32_t free_bytes)
    : arena_(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kSizeBytes))),
      free_end_(kFreeStartLinear + std::min(free_bytes, kMaxFreeBytes)) {
  if (!arena_) throw std::bad_alloc();
  std::memset(arena_.get(), 0, kSizeBytes);
  blocks_.push_back(Block{kProgramDataLinear, kProgramDataBytes});
}

uint32_t ConventionalMemory::LargestFreeBlock() const {
  return free_end_ - next_free_;
}

std::optional<FarPtr> ConventionalMemory::Allocate(uint32_t bytes) {
  // A request for 0 bytes still takes a page, so each block gets its own start.
  const uint32_t rounded = RoundUp(std::max<uint32_t>(bytes, 1));
  if (rounded > LargestFreeBlock()) return std::nullopt;
  const uint32_t start = next_free_;
  next_free_ += rounded;
  // The unrounded size is recorded, so RoomAt leaves out the padding: after Allocate(5000) takes
  // 8192 bytes, RoomAt at offset 4096 gives 904.
  blocks_.push_back(Block{start, bytes});
  return FarPtr{static_cast<uint16_t>(start >> 4), 0};
}

uint8_t* ConventionalMemory::At(FarPtr p, uint32_t bytes) {
  const uint64_t linear = p.Linear();
  // A far pointer can reach 0x10FFEF, past the arena; the 64-bit sum cannot wrap.
  if (linear + bytes > kSizeBytes) return nullptr;
  if (!held_.empty()) BringOver(static_cast<uint32_t>(linear), bytes);
  return arena_.get() + linear;
}

uint32_t ConventionalMemory::RoomAt(FarPtr p) const {
  const uint32_t linear = p.Linear();
  for (const Block& b : blocks_) {
    if (linear >= b.start && linear < b.start + b.bytes) return b.start + b.bytes - linear;
  }
  return 0;
}

ConventionalMemory::~ConventionalMemory() {
  while (!held_.empty()) MoveOver(held_.size() - 1);
}

void ConventionalMemory::SetGuard(MemoryGuard* guard) {
  // Must run while guard_ is still the old guard, as MoveOver lifts the protection through it.
  if (guard == nullptr) {
    while (!held_.empty()) MoveOver(held_.size() - 1);
    looked_.clear();
  }
  guard_ = guard;
}

bool ConventionalMemory::MayHold(FarPtr p, uint32_t bytes) {
  const uint64_t linear = p.Linear();
  if (guard_ == nullptr || bytes == 0 || linear % kAlignment != 0 || bytes % kAlignment != 0 ||
      linear < kFreeStartLinear || linear + bytes > free_end_) {
    return false;
  }
  // Each refusal uses up one waiting read, so call this once per read: after a first look 64 calls
  // are refused and the next may hold.
  for (Looked& look : looked_) {
    if (look.start != linear || look.reads_left == 0) continue;
    --look.reads_left;
    return false;
  }
  return true;
}

void ConventionalMemory::Hold(FarPtr p, uint32_t bytes, HeldBytes& held) {
  const uint32_t linear = p.Linear();
  for (HeldRange& range : held_) {
    if (range.start == linear && range.bytes == bytes) {
      // The same range again: still guarded, its earlier bytes were never looked at, so the
      // program no longer looks at every block there.
      std::erase_if(looked_, [linear](const Looked& look) { return look.start == linear; });
      HeldBytes* earlier = range.held;
      range.held = &held;
      held.SetKeeper(this);
      earlier->SetKeeper(nullptr);
      earlier->Release();
      return;
    }
  }
  // A range that only partly overlaps may have bytes outside the new one, so it is copied in, not
  // dropped.
  BringOver(linear, bytes);
  uint8_t* start = arena_.get() + linear;
  constexpr size_t kMaxHeldRanges = 4;
  // Protect comes last, so it is tried only with a guard set and fewer than four ranges held.
  if (guard_ == nullptr || held_.size() >= kMaxHeldRanges || !guard_->Protect(start, bytes)) {
    std::memcpy(start, held.Bytes(), bytes);
    held.Release();
    return;
  }
  held_.push_back(HeldRange{linear, bytes, &held});
  held.SetKeeper(this);
}

const uint8_t* ConventionalMemory::Source(FarPtr p, uint32_t bytes) {
  const uint32_t linear = p.Linear();
  for (const HeldRange& range : held_) {
    if (range.start == linear && range.bytes == bytes) return range.held->Bytes();
  }
  return At(p, bytes);
}

bool ConventionalMemory::Fault(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto base = reinterpret_cast<uintptr_t>(arena_.get());
  if (at < base || at >= base + kSizeBytes) return false;
  const auto linear = static_cast<uint32_t>(at - base);
  for (size_t k = 0; k < held_.size(); ++k) {
    // A copy, because MoveOver erases the entry and range.start is needed afterwards.
    const HeldRange range = held_[k];
    if (linear < range.start || linear >= range.start + range.bytes) continue;
    MoveOver(k);
    bool known = false;
    for (Looked& look : looked_) {
      if (look.start == range.start) {
        // Successive looks give waits of 64, 128, 256 and so on, reaching 4096 at the seventh.
        look.wait = std::min(look.wait * 2, kMaxReadsMovedAfterLook);
        look.reads_left = look.wait;
        known = true;
      }
    }
    if (!known) {
      looked_.push_back(Looked{range.start, kReadsMovedAfterLook, kReadsMovedAfterLook});
    }
    return true;
  }
  return false;
}

void ConventionalMemory::TakeOver(HeldBytes& held) {
  for (size_t k = 0; k < held_.size(); ++k) {
    if (held_[k].held == &held) {
      MoveOver(k);
      return;
    }
  }
}

void ConventionalMemory::BringOver(uint32_t linear, uint32_t bytes) {
  // Runs backwards because MoveOver erases entry k, which shifts only entries already checked.
  for (size_t k = held_.size(); k-- > 0;) {
    const HeldRange& range = held_[k];
    if (range.start < linear + bytes && linear < range.start + range.bytes) MoveOver(k);
  }
}

void ConventionalMemory::MoveOver(size_t index) {
  const HeldRange range = held_[index];
  held_.erase(held_.begin() + static_cast<ptrdiff_t>(index));
  uint8_t* start = arena_.get() + range.start;
  // The guard has to be lifted before the copy, which would otherwise write into protected pages;
  // Release follows once the bytes have been read.
  if (guard_ != nullptr) guard_->Unprotect(start, range.bytes);
  std::memcpy(start, range.held->Bytes(), range.bytes);
  range.held->SetKeeper(nullptr);
  range.held->Release();
}

}  // namespace zeb
