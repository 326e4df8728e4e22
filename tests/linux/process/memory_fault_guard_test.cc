// The guard of held bytes with real page protection: the program's own pointer reads and writes
// the held range as if the bytes had been moved over at the read, and any other fault is still
// a crash.
#include "platform/linux/process/memory_fault_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zeb {
namespace {

constexpr uint32_t kBlock = 32768;

struct Block final : HeldBytes {
  explicit Block(uint8_t fill) : bytes(kBlock, fill) {
    for (size_t k = 0; k < kBlock; k += 4096) bytes[k] = static_cast<uint8_t>(k / 4096);
  }
  const uint8_t* Bytes() const override { return bytes.data(); }
  void Release() override { ++released; }
  std::vector<uint8_t> bytes;
  int released = 0;
};

TEST(MemoryFaultGuardTest, TheProgramsPointerSeesHeldBytes) {
  ConventionalMemory memory;
  MemoryFaultGuard guard(memory);
  const FarPtr buffer = *memory.Allocate(kBlock);
  uint8_t* data = memory.At(buffer, kBlock);
  std::memset(data, 0, kBlock);
  ASSERT_TRUE(memory.MayHold(buffer, kBlock)) << "the guard is not in place";

  // A read of the last page brings the whole range.
  Block first(0xC3);
  memory.Hold(buffer, kBlock, first);
  EXPECT_EQ(*static_cast<volatile uint8_t*>(data + kBlock - 1), 0xC3);
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(std::memcmp(data, first.bytes.data(), kBlock), 0);

  // A write keeps its byte and has the rest as held.
  for (uint32_t k = 0; k < ConventionalMemory::kReadsMovedAfterLook; ++k) {
    memory.MayHold(buffer, kBlock);
  }
  ASSERT_TRUE(memory.MayHold(buffer, kBlock));
  Block second(0x3C);
  memory.Hold(buffer, kBlock, second);
  *static_cast<volatile uint8_t*>(data + 4097) = 0xEE;
  EXPECT_EQ(data[4097], 0xEE);
  data[4097] = 0x3C;
  EXPECT_EQ(std::memcmp(data, second.bytes.data(), kBlock), 0);
  EXPECT_EQ(memory.HeldRanges(), 0u);
}

TEST(MemoryFaultGuardTest, TheGuardTakenOffLeavesNothingGuarded) {
  ConventionalMemory memory;
  const FarPtr buffer = *memory.Allocate(kBlock);
  uint8_t* data = memory.At(buffer, kBlock);
  Block held(0x42);
  {
    MemoryFaultGuard guard(memory);
    memory.Hold(buffer, kBlock, held);
  }
  EXPECT_EQ(held.released, 1);
  EXPECT_EQ(data[100], 0x42);  // readable without the guard
  EXPECT_FALSE(memory.MayHold(buffer, kBlock));
}

TEST(MemoryFaultGuardDeathTest, AnyOtherFaultIsStillACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ConventionalMemory memory;
        MemoryFaultGuard guard(memory);
        *static_cast<volatile int*>(nullptr) = 1;
      },
      "");
}

}  // namespace
}  // namespace zeb
