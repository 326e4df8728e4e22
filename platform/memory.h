// Conventional memory: the first 640 KiB of the PC, addressed as segment:offset.
//
// The transfer buffers, the disk request packet and the drive parameter buffer live here, so the
// addresses in BIOS registers and packets mean what they mean on a PC. The arena is aligned to
// 4096 bytes and so is every block handed out, which direct I/O on the host needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zeb {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Linear() const { return (uint32_t{segment} << 4) + offset; }
};

class ConventionalMemory {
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

  // Size of the largest block that Allocate could still hand out.
  uint32_t LargestFreeBlock() const;
  // A DOS-style allocation that is never freed; nothing when it does not fit.
  std::optional<FarPtr> Allocate(uint32_t bytes);

  FarPtr ProgramData() const { return FarPtr{kProgramDataLinear >> 4, 0}; }

  // Host address of a far pointer, or nullptr when [p, p + bytes) leaves conventional memory.
  uint8_t* At(FarPtr p, uint32_t bytes);
  // Bytes from p to the end of the allocated block (or the program data area) that holds p;
  // 0 when p lies in none. A transfer longer than this would run over other data.
  uint32_t RoomAt(FarPtr p) const;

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
};

}  // namespace zeb
