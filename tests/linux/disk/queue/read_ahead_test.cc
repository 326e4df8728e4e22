// The read-ahead window against a queue the test controls, and block drives over image files
// with read-ahead on.
#include "platform/linux/disk/queue/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/base/disk_status.h"
#include "platform/linux/disk/block_drive.h"
#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using Kind = ReadWindow::Kind;

constexpr size_t kBlock = 32768;
constexpr uint32_t kSectors = 64;

uint8_t ByteOf(uint64_t offset) {
  return static_cast<uint8_t>(offset / kBlock * 13 + 1);
}

// Reads finish in the order of their start, or with `newest_first` in the reverse order, so the
// window must find each block's own completion. A read of an offset in `fail` fails with that
// errno; one in `short_by` moves that many bytes less.
class FakeQueue final : public ReadQueue {
 public:
  struct Read {
    uint32_t tag;
    uint64_t offset;
    size_t bytes;
    uint8_t* buffer;
  };

  bool Start(uint32_t tag, uint64_t offset, size_t bytes, uint8_t* buffer) override {
    open.push_back({tag, offset, bytes, buffer});
    started.push_back(offset);
    // More reads in one submission would be gathered in a plug and merged by the kernel.
    EXPECT_LE(++unsent, max_batch) << "too many reads in one submission";
    max_open = std::max(max_open, open.size());
    return true;
  }

  void Submit() override {
    if (unsent > 0) batches.push_back(unsent);
    unsent = 0;
  }

  Completion Next() override {
    Submit();
    EXPECT_FALSE(open.empty()) << "waited with nothing in flight";
    if (open.empty()) return {UINT32_MAX, 0};
    const auto next = newest_first ? open.end() - 1 : open.begin();
    const Read read = *next;
    open.erase(next);
    if (auto failed = fail.find(read.offset); failed != fail.end()) {
      return {read.tag, -failed->second};
    }
    std::memset(read.buffer, ByteOf(read.offset), read.bytes);
    size_t moved = read.bytes;
    if (auto cut = short_by.find(read.offset); cut != short_by.end()) moved -= cut->second;
    return {read.tag, static_cast<int64_t>(moved)};
  }

  std::vector<Read> open;
  std::vector<uint64_t> started;
  size_t max_open = 0;
  size_t unsent = 0;  // started since the last submission
  size_t max_batch = kMergingBatch;
  std::vector<size_t> batches;  // reads of each submission
  bool newest_first = false;
  std::map<uint64_t, int> fail;
  std::map<uint64_t, size_t> short_by;
};

// The program's side: one request after the other, done by the "device" itself where the window
// does not hold it.
struct Program {
  ReadWindow& window;
  std::vector<uint64_t> direct;  // offsets the caller had to request itself

  ReadWindow::Taken Request(Kind kind, uint64_t block, uint32_t sectors = kSectors) {
    const size_t bytes = size_t{sectors} * 512;
    ReadWindow::Taken taken = window.Take(kind, block * kBlock, bytes, sectors);
    if (!taken.held) {
      EXPECT_EQ(window.InFlight(), 0u) << "a request went out while reads were in flight";
      direct.push_back(block * kBlock);
    }
    window.Done(!taken.held || taken.result == static_cast<int64_t>(bytes));
    return taken;
  }
};

TEST(ReadWindowTest, SequentialBlocksAreReadAheadUpToTheDepth) {
  for (unsigned depth : {1u, 2u, 4u, 8u}) {
    for (bool newest_first : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "depth " << depth << (newest_first ? ", newest first" : ""));
      FakeQueue queue;
      queue.newest_first = newest_first;
      ReadWindow window(queue, depth, 40 * kBlock);
      Program program{window, {}};
      for (uint64_t block = 0; block < 40; ++block) {
        ReadWindow::Taken taken = program.Request(Kind::kRead, block);
        if (taken.held) {
          ASSERT_EQ(taken.result, static_cast<int64_t>(kBlock));
          EXPECT_EQ(taken.data[0], ByteOf(block * kBlock));
          EXPECT_EQ(taken.data[kBlock - 1], ByteOf(block * kBlock));
        }
      }
      // Two blocks show the sequence; from then on every block comes from the window.
      std::vector<uint64_t> expected_direct = {0};
      if (depth == 1) {
        expected_direct.clear();
        for (uint64_t block = 0; block < 40; ++block) expected_direct.push_back(block * kBlock);
      } else {
        expected_direct.push_back(kBlock);
      }
      EXPECT_EQ(program.direct, expected_direct);
      EXPECT_EQ(queue.max_open, depth == 1 ? 0u : depth);
      // Every block read once, none beyond the end of the drive.
      std::vector<uint64_t> expected_started;
      if (depth > 1) {
        for (uint64_t block = 2; block < 40; ++block) expected_started.push_back(block * kBlock);
      }
      EXPECT_EQ(queue.started, expected_started);
      EXPECT_EQ(window.InFlight(), 0u);
    }
  }
}

TEST(ReadWindowTest, WhereNothingMergesReadsGoOutInBatches) {
  // Depth 16, batches of 8: after the start, each submission carries a whole batch, the window
  // never falls below half its depth, and every block is still read once.
  FakeQueue queue;
  queue.max_batch = kUnmergedBatch;
  ReadWindow window(queue, 16, 200 * kBlock, kUnmergedBatch);
  Program program{window, {}};
  size_t least_in_flight = SIZE_MAX;
  for (uint64_t block = 0; block < 150; ++block) {
    ReadWindow::Taken taken = program.Request(Kind::kRead, block);
    if (taken.held) {
      EXPECT_EQ(taken.data[0], ByteOf(block * kBlock)) << block;
    }
    if (block >= 2) least_in_flight = std::min(least_in_flight, window.InFlight());
  }
  EXPECT_EQ(queue.max_open, 16u);
  EXPECT_GE(least_in_flight, 7u);  // 8 after each top-up, less the block just taken
  ASSERT_GT(queue.batches.size(), 3u);
  for (size_t k = 2; k < queue.batches.size(); ++k) EXPECT_EQ(queue.batches[k], 8u) << k;
  // Blocks 2, 3, 4, ... each once, in order, none beyond the window's reach.
  for (size_t k = 0; k < queue.started.size(); ++k) {
    EXPECT_EQ(queue.started[k], (k + 2) * kBlock) << k;
  }
  EXPECT_LE(queue.started.size(), 150u - 2 + 16);
}

TEST(ReadWindowTest, OtherRequestsSettleTheWindowFirst) {
  // After blocks 0-4 are read, the window holds the next ones. Each case makes one other
  // request; it must find nothing in flight, and the window restarts only behind two
  // consecutive blocks again.
  struct Case {
    const char* name;
    Kind kind;
    uint64_t block;
    uint32_t sectors;
  };
  const Case cases[] = {
      {"write of the next block", Kind::kOther, 5, kSectors},
      {"jump ahead", Kind::kRead, 7, kSectors},
      {"repeat of the last block", Kind::kRead, 4, kSectors},
      {"single sector", Kind::kRead, 5, 1},
      {"verify instead of read", Kind::kVerify, 5, kSectors},
      {"smaller block", Kind::kRead, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeQueue queue;
    ReadWindow window(queue, 5, 100 * kBlock);
    Program program{window, {}};
    for (uint64_t block = 0; block < 5; ++block) program.Request(Kind::kRead, block);
    ASSERT_GE(window.InFlight(), 3u);
    const size_t started = queue.started.size();
    ReadWindow::Taken taken = program.Request(c.kind, c.block, c.sectors);
    EXPECT_FALSE(taken.held);
    EXPECT_EQ(window.InFlight(), 0u);
    EXPECT_EQ(queue.started.size(), started) << "read ahead behind the other request";
    // The next block after it (of the usual size) is the caller's own as well, then the window
    // starts again behind it.
    const uint64_t next = c.block + (c.sectors == kSectors ? 1 : 0);
    EXPECT_FALSE(program.Request(Kind::kRead, next).held);
    EXPECT_EQ(window.InFlight(), c.sectors == kSectors && c.kind == Kind::kRead ? 4u : 0u);
  }
}

TEST(ReadWindowTest, FailureInsideTheWindowIsThatBlocksOwn) {
  // Blocks 6 and 7 fail in the device, block 9 comes back short. Each is reported at its own
  // block with its own result; after a failure no request is started until a block succeeds.
  FakeQueue queue;
  queue.fail[6 * kBlock] = EIO;
  queue.fail[7 * kBlock] = ETIMEDOUT;
  queue.short_by[9 * kBlock] = 512;
  ReadWindow window(queue, 4, 100 * kBlock);
  Program program{window, {}};
  std::map<uint64_t, int64_t> results;
  for (uint64_t block = 0; block < 12; ++block) {
    const size_t before = queue.started.size();
    ReadWindow::Taken taken = program.Request(Kind::kVerify, block);
    if (taken.held) results[block] = taken.result;
    if (block == 7) {
      EXPECT_EQ(queue.started.size(), before) << "read ahead after a failure";
    }
  }
  EXPECT_EQ(results[5], static_cast<int64_t>(kBlock));
  EXPECT_EQ(results[6], -EIO);
  EXPECT_EQ(results[7], -ETIMEDOUT);
  EXPECT_EQ(results[8], static_cast<int64_t>(kBlock));
  EXPECT_EQ(results[9], static_cast<int64_t>(kBlock - 512));
  // Nothing was read twice: a failed block is not tried again behind the program's back.
  std::vector<uint64_t> all = queue.started;
  all.insert(all.end(), program.direct.begin(), program.direct.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(ReadWindowTest, NothingIsRequestedBeyondTheEndOfTheDrive) {
  // 10 whole blocks and a last one of 24 sectors: the window stops at the last whole block, the
  // short one is the caller's own.
  FakeQueue queue;
  const uint64_t end = 10 * kBlock + 24 * 512;
  ReadWindow window(queue, 8, end);
  Program program{window, {}};
  for (uint64_t block = 0; block < 10; ++block) program.Request(Kind::kRead, block);
  EXPECT_FALSE(program.Request(Kind::kRead, 10, 24).held);
  for (uint64_t offset : queue.started) EXPECT_LE(offset + kBlock, end);
  EXPECT_EQ(queue.started.back(), 9 * kBlock);
}

TEST(ReadWindowTest, SettleWaitsForEverythingInFlight) {
  FakeQueue queue;
  ReadWindow window(queue, 8, 100 * kBlock);
  Program program{window, {}};
  for (uint64_t block = 0; block < 3; ++block) program.Request(Kind::kRead, block);
  ASSERT_GT(window.InFlight(), 1u);
  window.Settle();
  EXPECT_EQ(window.InFlight(), 0u);
  EXPECT_TRUE(queue.open.empty());
}

// Takes the bytes over when the window revokes them, as the memory does.
struct Keeper final : HeldKeeper {
  void TakeOver(HeldBytes& held) override {
    moved.push_back(held.Bytes()[0]);
    held.SetKeeper(nullptr);
    held.Release();
  }
  std::vector<uint8_t> moved;
};

TEST(ReadWindowTest, AKeptBufferIsNotReusedUntilReleased) {
  FakeQueue queue;
  Keeper keeper;
  {
    ReadWindow window(queue, 4, 100 * kBlock);
    Program program{window, {}};
    for (uint64_t block = 0; block < 3; ++block) program.Request(Kind::kRead, block);
    HeldBytes* first = window.Keep();  // block 2
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.Keep(), nullptr) << "kept already";
    program.Request(Kind::kRead, 3);
    HeldBytes* second = window.Keep();
    ASSERT_NE(second, nullptr);
    program.Request(Kind::kRead, 4);
    EXPECT_EQ(window.Keep(), nullptr) << "no more than kMaxKept";
    // The window runs on at its depth around the kept buffers, which keep their blocks.
    for (uint64_t block = 5; block < 40; ++block) {
      EXPECT_TRUE(program.Request(Kind::kRead, block).held) << block;
    }
    EXPECT_EQ(queue.max_open, 4u);
    EXPECT_EQ(first->Bytes()[kBlock - 1], ByteOf(2 * kBlock));
    EXPECT_EQ(second->Bytes()[0], ByteOf(3 * kBlock));
    first->Release();
    program.Request(Kind::kRead, 40);
    EXPECT_NE(window.Keep(), nullptr) << "released, so one may be kept again";
    second->SetKeeper(&keeper);
    // A window that goes moves over what it kept.
  }
  EXPECT_EQ(keeper.moved, std::vector<uint8_t>{ByteOf(3 * kBlock)});
}

TEST(QueueDepthTest, DepthForSpeed) {
  struct Case {
    double bytes_per_second;
    unsigned depth;
  };
  const Case cases[] = {{0, kDefaultQueueDepth},
                        {100e6, kDefaultQueueDepth},
                        {1.5e9, kDefaultQueueDepth},
                        {kMemorySpeedBytesPerSecond, 32},
                        {8e9, kDeepQueueDepth}};
  for (const Case& c : cases) {
    EXPECT_EQ(DepthForSpeed(c.bytes_per_second), c.depth) << c.bytes_per_second;
  }
  EXPECT_EQ(QueueRoom(kQueueDepthByDevice), kDeepQueueDepth);
  EXPECT_EQ(QueueRoom(8), 8u);
}

TEST(QueueDepthTest, ByTheDeviceTheDepthIsChosenAfterTheMeasuredBlocks) {
  for (unsigned setting : {kQueueDepthByDevice, 8u}) {
    SCOPED_TRACE(setting);
    FakeQueue queue;
    ReadWindow window(queue, setting, 1000 * kBlock);
    Program program{window, {}};
    const unsigned start = setting == kQueueDepthByDevice ? kDefaultQueueDepth : setting;
    for (uint64_t block = 0; block <= kMeasuredBlocks + 1; ++block) {
      EXPECT_EQ(window.Depth(), start) << block;
      program.Request(Kind::kRead, block);
    }
    for (uint64_t block = kMeasuredBlocks + 2; block < kMeasuredBlocks + 50; ++block) {
      program.Request(Kind::kRead, block);
    }
    // The fake queue answers at memory speed, but a loaded machine may make it look slower:
    // either choice, then held to.
    if (setting == kQueueDepthByDevice) {
      EXPECT_TRUE(window.Depth() == kDefaultQueueDepth || window.Depth() == kDeepQueueDepth);
    } else {
      EXPECT_EQ(window.Depth(), setting);
    }
    EXPECT_LE(queue.max_open, window.Depth());
  }
}

TEST(QueueDepthTest, Setting) {
  struct Case {
    const char* text;
    int depth;  // -1: refused
  };
  constexpr int kByDevice = static_cast<int>(kQueueDepthByDevice);
  const Case cases[] = {{nullptr, kByDevice},
                        {"", kByDevice},
                        {"1", 1},
                        {"16", 16},
                        {"64", 64},
                        {"0", -1},
                        {"65", -1},
                        {"-1", -1},
                        {"8 ", -1},
                        {"x", -1},
                        {"99999999999999999999", -1},
                        {"4k", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
    QueueDepthSetting setting = ParseQueueDepth(c.text);
    if (c.depth < 0) {
      EXPECT_NE(setting.error.find("ZEB_QUEUE_DEPTH must be a whole number from 1"),
                std::string::npos)
          << setting.error;
    } else {
      EXPECT_EQ(setting.error, "");
      EXPECT_EQ(setting.depth, static_cast<unsigned>(c.depth));
    }
  }
}

// --- block drives with read-ahead on

using disktest::AlignedBytes;
using disktest::PatternSector;
using disktest::PatternSectors;
using disktest::TempDir;
using disktest::WritePatternImage;

TEST(ReadAheadDriveTest, ReadsAndVerifiesMatchTheImageWithWritesInBetween) {
  // 20 blocks and 10 sectors. The window holds blocks 6-12 when block 6 is written; the next read
  // of block 6 shows what was written, not what the window had read before the write.
  TempDir dir;
  const uint64_t sectors = 20 * kSectors + 10;
  WritePatternImage(dir / "disk.img", sectors, 512);
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0, 8);
  ASSERT_TRUE(opened.accessible) << opened.error;
  Drive& drive = *opened.drive;
  AlignedBytes block(kBlock);
  for (uint64_t lba = 0; lba < 6 * kSectors; lba += kSectors) {
    ASSERT_EQ(drive.Read(lba, kSectors, block.data()), kStatusOk);
    for (uint64_t s = 0; s < kSectors; ++s) {
      ASSERT_EQ(std::memcmp(block.data() + s * 512, PatternSector(lba + s, 512).data(), 512), 0)
          << "sector " << lba + s;
    }
  }
  AlignedBytes written(kBlock, 0xA7);
  ASSERT_EQ(drive.Write(6 * kSectors, kSectors, written.data()), kStatusOk);
  for (uint64_t lba = 6 * kSectors; lba < 20 * kSectors; lba += kSectors) {
    ASSERT_EQ(drive.Read(lba, kSectors, block.data()), kStatusOk);
    const std::vector<uint8_t> expected =
        lba == 6 * kSectors ? written.Vector() : PatternSectors(lba, kSectors, 512);
    ASSERT_EQ(block.Vector(), expected) << "block at " << lba;
  }
  ASSERT_EQ(drive.Read(20 * kSectors, 10, block.data()), kStatusOk);
  EXPECT_EQ(std::memcmp(block.data(), PatternSector(20 * kSectors, 512).data(), 512), 0);
  for (uint64_t lba = 0; lba < 20 * kSectors; lba += kSectors) {
    ASSERT_EQ(drive.Verify(lba, kSectors), kStatusOk) << lba;
  }
  EXPECT_EQ(drive.Verify(20 * kSectors, 10), kStatusOk);
  EXPECT_EQ(drive.Flush(), 0);
}

}  // namespace
}  // namespace zeb
