// Conventional memory: the first 640 KiB of the PC, addressed as segment:offset.
//
// The transfer buffers, the disk request packet and the drive parameter buffer live here, so the
// addresses in BIOS registers and packets mean what they mean on a PC. The arena is aligned to
// 4096 bytes and so is every block handed out, which direct I/O on the host needs.
//
// A range may hold the bytes of a read that a drive still keeps (held_bytes.h). Every accessor
// moves them over before it hands the range out; the program's own pointers reach them through
// the host's guard. The simulated PC sets no guard, so nothing is ever held there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/held_bytes.h"

namespace zeb {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Linear() const { return (uint32_t{segment} << 4) + offset; }
};

class ConventionalMemory final : private HeldKeeper {
 public:
  static constexpr uint32_t kSizeBytes = 640 * 1024;
  // The program's own data area: room for its small BIOS structures (request packet, drive
  // parameter buffer). It is not part of the free memory that DOS hands out.
  static constexpr uint32_t kProgramDataLinear = 0x10000;
  static constexpr uint32_t kProgramDataBytes = 4096;
  // Free memory starts here and may reach the end of conventional memory.
  static constexpr uint32_t kFreeStartLinear = 0x20000;
  static constexpr uint32_t kMaxFreeBytes = kSizeBytes - kFreeStartLinear;

  // free_bytes is the size of the largest free block (capped at kMaxFreeBytes).
  explicit ConventionalMemory(uint32_t free_bytes = kMaxFreeBytes);
  // Whatever is still held is moved over (through the guard, which must still be there).
  ~ConventionalMemory();
  ConventionalMemory(const ConventionalMemory&) = delete;
  ConventionalMemory& operator=(const ConventionalMemory&) = delete;

  // Size of the largest block that Allocate could still hand out.
  uint32_t LargestFreeBlock() const;
  // A DOS-style allocation that is never freed; nothing when it does not fit.
  std::optional<FarPtr> Allocate(uint32_t bytes);

  FarPtr ProgramData() const { return FarPtr{kProgramDataLinear >> 4, 0}; }

  // Host address of a far pointer, or nullptr when [p, p + bytes) leaves conventional memory.
  // Bytes held for the range are moved over first.
  uint8_t* At(FarPtr p, uint32_t bytes);
  // Bytes from p to the end of the allocated block (or the program data area) that holds p;
  // 0 when p lies in none. A transfer longer than this would run over other data.
  uint32_t RoomAt(FarPtr p) const;

  // --- Held bytes (held_bytes.h). Without a guard nothing is held.
  // The host's guard of the program's own accesses; null takes it off, moving everything over.
  void SetGuard(MemoryGuard* guard);
  // Before a read of `bytes` into p: whether its bytes may stay held. Whole pages of the free
  // memory only, and not for a while where the program has just looked at a held range there
  // (it looks at every block: moving the bytes at once is cheaper than a guarded access).
  bool MayHold(FarPtr p, uint32_t bytes);
  // [p, p + bytes) (after MayHold said yes) now stands in `held`; what the range held before is
  // dropped unseen. Where it cannot be guarded, the bytes are moved over at once.
  void Hold(FarPtr p, uint32_t bytes, HeldBytes& held);
  // For a write from [p, p + bytes): its bytes as they stand, held or not (null as for At).
  const uint8_t* Source(FarPtr p, uint32_t bytes);
  // A guarded access to `address`: moves the held range there over and lifts its guard. False
  // when no held range lies there.
  bool Fault(const void* address);
  // Ranges held now.
  size_t HeldRanges() const { return held_.size(); }

  // Transfers into a range the program looked at are moved over at once for this many reads
  // before holding is tried again; each further look at a held range there doubles the wait, up
  // to kMaxReadsMovedAfterLook (a program that looks at every block then pays for the guard
  // once in thousands of blocks). A held range there that is read over unseen ends the wait.
  static constexpr uint32_t kReadsMovedAfterLook = 64;
  static constexpr uint32_t kMaxReadsMovedAfterLook = 4096;

 private:
  struct Block {
    uint32_t start;
    uint32_t bytes;
  };
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> arena_;
  uint32_t free_end_;
  uint32_t next_free_ = kFreeStartLinear;
  std::vector<Block> blocks_;

  struct HeldRange {
    uint32_t start;
    uint32_t bytes;
    HeldBytes* held;
  };
  struct Looked {
    uint32_t start;
    uint32_t reads_left;  // reads into the range still moved over at once; 0: held again
    uint32_t wait;        // the reads_left given at the last look
  };
  void TakeOver(HeldBytes& held) override;
  // Moves every held range that overlaps [linear, linear + bytes) over.
  void BringOver(uint32_t linear, uint32_t bytes);
  void MoveOver(size_t index);

  MemoryGuard* guard_ = nullptr;
  std::vector<HeldRange> held_;
  std::vector<Looked> looked_;
};

}  // namespace zeb
