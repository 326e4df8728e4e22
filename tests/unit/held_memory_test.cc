// Bytes of a read that a drive keeps for a range of conventional memory: every accessor, a write
// from the range and a guarded access get them, and a read into the range drops them unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/held_bytes.h"
#include "platform/memory.h"

namespace zeb {
namespace {

constexpr uint32_t kBlock = 32768;

// Notes the guarded ranges instead of protecting pages.
struct FakeGuard final : MemoryGuard {
  bool Protect(uint8_t* start, size_t bytes) override {
    if (!allow) return false;
    guarded.insert({start, bytes});
    return true;
  }
  void Unprotect(uint8_t* start, size_t bytes) override { guarded.erase({start, bytes}); }
  bool allow = true;
  std::set<std::pair<uint8_t*, size_t>> guarded;
};

struct FakeHeld final : HeldBytes {
  explicit FakeHeld(uint8_t fill) : bytes(kBlock, fill) {}
  const uint8_t* Bytes() const override { return bytes.data(); }
  void Release() override { ++released; }
  std::vector<uint8_t> bytes;
  int released = 0;
};

struct Held : testing::Test {
  Held() {
    memory.SetGuard(&guard);
    buffer = *memory.Allocate(kBlock);
    other = *memory.Allocate(kBlock);
    data = memory.At(buffer, kBlock);  // the program's own pointer, taken once at the start
    std::memset(data, 0x11, kBlock);
  }
  ~Held() override { memory.SetGuard(nullptr); }

  FakeGuard guard;
  ConventionalMemory memory;
  FarPtr buffer, other;
  uint8_t* data = nullptr;
};

TEST_F(Held, AccessorsMoveTheBytesOverFirst) {
  FakeHeld held(0xA5);
  ASSERT_TRUE(memory.MayHold(buffer, kBlock));
  memory.Hold(buffer, kBlock, held);
  EXPECT_EQ(guard.guarded.size(), 1u);
  EXPECT_EQ(held.released, 0);
  // Part of the range is enough to bring all of it.
  const uint8_t* seen = memory.At(FarPtr{buffer.segment, 100}, 4);
  EXPECT_EQ(seen, data + 100);
  EXPECT_EQ(std::vector<uint8_t>(data, data + kBlock), held.bytes);
  EXPECT_EQ(held.released, 1);
  EXPECT_TRUE(guard.guarded.empty());
  EXPECT_EQ(memory.HeldRanges(), 0u);
}

TEST_F(Held, AReadIntoTheSameRangeDropsTheEarlierBytesUnseen) {
  FakeHeld first(1), second(2);
  memory.Hold(buffer, kBlock, first);
  memory.Hold(buffer, kBlock, second);
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(second.released, 0);
  EXPECT_EQ(data[0], 0x11) << "nothing moved yet";
  EXPECT_EQ(memory.At(buffer, kBlock)[kBlock - 1], 2);
}

TEST_F(Held, AWriteTakesTheBytesWhereTheyStand) {
  FakeHeld held(0x5C);
  memory.Hold(buffer, kBlock, held);
  EXPECT_EQ(memory.Source(buffer, kBlock), held.Bytes());
  EXPECT_EQ(memory.HeldRanges(), 1u);
  // Another range, or part of this one, is the memory itself (held bytes moved first).
  EXPECT_EQ(memory.Source(other, kBlock), memory.At(other, kBlock));
  EXPECT_EQ(memory.Source(buffer, 512), data);
  EXPECT_EQ(data[511], 0x5C);
}

TEST_F(Held, AGuardedAccessMovesOverAndTheNextReadsAreMovedAtOnce) {
  FakeHeld held(0x77);
  memory.Hold(buffer, kBlock, held);
  EXPECT_FALSE(memory.Fault(memory.At(other, 1)));
  EXPECT_FALSE(memory.Fault(&held));
  EXPECT_EQ(memory.HeldRanges(), 1u);
  EXPECT_TRUE(memory.Fault(data + kBlock - 1));
  EXPECT_EQ(data[0], 0x77);
  EXPECT_TRUE(guard.guarded.empty());
  // The program looks at this buffer: its next reads are moved over at once, then held again.
  for (uint32_t k = 0; k < ConventionalMemory::kReadsMovedAfterLook; ++k) {
    EXPECT_FALSE(memory.MayHold(buffer, kBlock)) << k;
  }
  EXPECT_TRUE(memory.MayHold(buffer, kBlock));
  EXPECT_TRUE(memory.MayHold(other, kBlock)) << "the other buffer was never looked at";
}

TEST_F(Held, EachFurtherLookDoublesTheWaitAndAReadOverUnseenEndsIt) {
  // A program that looks at every block: the waits grow to the longest.
  uint32_t wait = ConventionalMemory::kReadsMovedAfterLook;
  for (int look = 0; look < 10; ++look) {
    FakeHeld held(0x11);
    ASSERT_TRUE(memory.MayHold(buffer, kBlock)) << look;
    memory.Hold(buffer, kBlock, held);
    ASSERT_TRUE(memory.Fault(data));
    uint32_t moved = 0;
    while (!memory.MayHold(buffer, kBlock)) ++moved;
    EXPECT_EQ(moved, wait) << look;
    wait = std::min(wait * 2, ConventionalMemory::kMaxReadsMovedAfterLook);
  }
  // Then it stops looking: the block held now is read over unseen, and from then on every
  // read is held at once.
  FakeHeld unseen(0x22), next(0x33);
  memory.Hold(buffer, kBlock, unseen);
  ASSERT_TRUE(memory.MayHold(buffer, kBlock));
  memory.Hold(buffer, kBlock, next);
  EXPECT_EQ(unseen.released, 1);
  ASSERT_TRUE(memory.Fault(data));
  uint32_t moved = 0;
  while (!memory.MayHold(buffer, kBlock)) ++moved;
  EXPECT_EQ(moved, ConventionalMemory::kReadsMovedAfterLook) << "the wait starts again short";
}

TEST_F(Held, WhatMayBeHeld) {
  EXPECT_TRUE(memory.MayHold(buffer, 4096));
  EXPECT_FALSE(memory.MayHold(buffer, 512)) << "not whole pages";
  EXPECT_FALSE(memory.MayHold(FarPtr{buffer.segment, 512}, 4096)) << "not on a page";
  EXPECT_FALSE(memory.MayHold(memory.ProgramData(), 4096)) << "the program's data area";
  EXPECT_FALSE(memory.MayHold(buffer, 0));
  ConventionalMemory unguarded;
  const FarPtr block = *unguarded.Allocate(kBlock);
  EXPECT_FALSE(unguarded.MayHold(block, kBlock)) << "no guard, as on the simulated PC";
}

TEST_F(Held, WhereTheGuardRefusesTheBytesAreMovedAtOnce) {
  guard.allow = false;
  FakeHeld held(0x3D);
  memory.Hold(buffer, kBlock, held);
  EXPECT_EQ(held.released, 1);
  EXPECT_EQ(memory.HeldRanges(), 0u);
  EXPECT_EQ(data[kBlock / 2], 0x3D);
}

TEST_F(Held, ARevokedHoldAndTheGuardTakenOffMoveEverythingOver) {
  FakeHeld first(0x01), second(0x02);
  memory.Hold(buffer, kBlock, first);
  memory.Hold(other, kBlock, second);
  first.Revoke();  // its drive must reuse the buffer
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(data[0], 0x01);
  memory.SetGuard(nullptr);
  EXPECT_EQ(second.released, 1);
  EXPECT_EQ(memory.At(other, kBlock)[0], 0x02);
  EXPECT_TRUE(guard.guarded.empty());
  EXPECT_FALSE(memory.MayHold(buffer, kBlock));
}

// A drive that keeps every whole read, and takes writes as they come.
struct KeepingDrive final : Drive {
  uint64_t SectorCount() const override { return 1024; }
  uint32_t SectorSize() const override { return 512; }
  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override {
    std::memset(data, static_cast<int>(lba), size_t{count} * 512);
    ++plain_reads;
    return 0;
  }
  uint8_t ReadHeld(uint64_t lba, uint32_t, ReadTarget&, HeldBytes*& out) override {
    kept.push_back(std::make_unique<FakeHeld>(static_cast<uint8_t>(lba)));
    out = kept.back().get();
    return 0;
  }
  uint8_t Write(uint64_t, uint32_t count, const uint8_t* data) override {
    written.assign(data, data + size_t{count} * 512);
    return 0;
  }
  uint8_t Verify(uint64_t, uint32_t) override { return 0; }
  std::vector<std::unique_ptr<FakeHeld>> kept;
  std::vector<uint8_t> written;
  int plain_reads = 0;
};

TEST_F(Held, BiosCallsHoldReadsAndWriteHeldBytes) {
  BiosDisk disk(memory);
  auto owned = std::make_unique<KeepingDrive>();
  KeepingDrive& drive = *owned;
  disk.AddDrive(std::move(owned));
  auto call = [&](uint8_t function, uint64_t lba, uint16_t count, FarPtr target) {
    uint8_t* p = memory.At(memory.ProgramData(), 16);
    std::memset(p, 0, 16);
    p[0] = 0x10;
    std::memcpy(p + 2, &count, 2);
    std::memcpy(p + 4, &target.offset, 2);
    std::memcpy(p + 6, &target.segment, 2);
    std::memcpy(p + 8, &lba, 8);
    BiosRegisters regs;
    regs.set_ah(function);
    regs.set_dl(0x80);
    regs.ds = memory.ProgramData().segment;
    regs.si = memory.ProgramData().offset;
    disk.Call(regs);
    return regs.ah();
  };
  EXPECT_EQ(call(0x42, 7, 64, buffer), 0);
  EXPECT_EQ(memory.HeldRanges(), 1u);
  EXPECT_EQ(data[0], 0x11) << "held, not moved";
  EXPECT_EQ(call(0x43, 100, 64, buffer), 0);
  EXPECT_EQ(drive.written, std::vector<uint8_t>(kBlock, 7)) << "written from where it stands";
  EXPECT_EQ(call(0x42, 8, 64, buffer), 0);
  EXPECT_EQ(drive.kept[0]->released, 1) << "block 7 dropped unseen";
  // A single sector is read into the memory, with block 8 moved over first.
  EXPECT_EQ(call(0x42, 9, 1, buffer), 0);
  EXPECT_EQ(drive.plain_reads, 1);
  EXPECT_EQ(data[0], 9);
  EXPECT_EQ(data[512], 8);
}

}  // namespace
}  // namespace zeb
