// Verify commands in flight on workers, behind the read-ahead window, against a device the test
// plays: each block's command and status are its own, several are in flight together, and none
// outlives the queue.
#include "platform/linux/disk/queue/verify_command_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/linux/base/disk_status.h"

namespace zeb {
namespace {

using Kind = ReadWindow::Kind;
using namespace std::chrono_literals;

constexpr size_t kBlock = 32768;
constexpr uint32_t kSectors = 64;
constexpr uint64_t kBlocks = 40;

// The device: a command waits until `together` commands are inside at once (or a while has
// passed, so that a queue without parallel commands fails instead of hanging), later blocks
// finish first, and the blocks in `status_of` fail with that status.
class FakeDevice {
 public:
  explicit FakeDevice(unsigned together) : together_(together) {}

  DeviceVerifyResult Verify(uint64_t offset, size_t bytes) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      calls_.push_back(offset);
      EXPECT_EQ(bytes, kBlock);
      ++inside_;
      most_inside_ = std::max(most_inside_, inside_);
      all_inside_.notify_all();
      all_inside_.wait_for(lock, 2s, [this] { return inside_ >= together_ || released_; });
      released_ = true;  // the first group met: from here on no command waits for others
      sigset_t blocked;
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
      signals_blocked_ = signals_blocked_ && sigismember(&blocked, SIGINT) == 1 &&
                         sigismember(&blocked, SIGTERM) == 1 && sigismember(&blocked, SIGHUP) == 1;
    }
    // Earlier blocks take longer, so that commands finish out of their order.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 - (offset / kBlock % 8) * 250));
    std::lock_guard<std::mutex> lock(mutex_);
    --inside_;
    return Answer(offset);
  }

  // A command the program makes itself, on its own thread: it waits for no other.
  DeviceVerifyResult Immediate(uint64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(offset);
    return Answer(offset);
  }

  VerifyCommand Command() {
    return [this](uint64_t offset, size_t bytes) { return Verify(offset, bytes); };
  }

  std::map<uint64_t, uint8_t> status_of;
  bool unsupported = false;

  std::vector<uint64_t> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  unsigned MostInside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_inside_;
  }
  unsigned Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  unsigned Inside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }
  bool SignalsBlocked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signals_blocked_;
  }

 private:
  // The device's answer for the block at `offset`, with the lock held.
  DeviceVerifyResult Answer(uint64_t offset) {
    ++finished_;
    DeviceVerifyResult result;
    if (auto failed = status_of.find(offset); failed != status_of.end()) {
      result.status = failed->second;
    }
    result.unsupported = unsupported;
    return result;
  }

  const unsigned together_;
  std::mutex mutex_;
  std::condition_variable all_inside_;
  std::vector<uint64_t> calls_;
  unsigned inside_ = 0;
  unsigned most_inside_ = 0;
  unsigned finished_ = 0;
  bool released_ = false;
  bool signals_blocked_ = true;
};

// The program's side: the blocks one after the other, the status of each as the drive gives it
// (the window's result, or a command the caller makes itself where the window does not hold the
// block).
struct Outcome {
  std::vector<int> status;       // per block: the command's BIOS status, 0 passed, -1 not made
  std::vector<uint64_t> direct;  // blocks the caller had to verify itself
};

Outcome VerifyAll(ReadWindow& window, FakeDevice& device) {
  Outcome outcome;
  for (uint64_t block = 0; block < kBlocks; ++block) {
    const ReadWindow::Taken taken = window.Take(Kind::kVerify, block * kBlock, kBlock, kSectors);
    int status = 0;
    if (!taken.held) {
      outcome.direct.push_back(block);
      status = device.Immediate(block * kBlock).status;
    } else if (taken.result == -EOPNOTSUPP) {
      status = -1;
    } else if (taken.status >= 0) {
      status = taken.status;
    } else {
      EXPECT_EQ(taken.result, static_cast<int64_t>(kBlock)) << "block " << block;
    }
    outcome.status.push_back(status);
    window.Done(status == 0);
  }
  return outcome;
}

TEST(VerifyCommandQueueTest, CommandsAreInFlightTogetherEachWithItsOwnStatus) {
  FakeDevice device(4);
  device.status_of = {{9 * kBlock, kStatusUncorrectable}, {23 * kBlock, kStatusTimeout}};
  std::unique_ptr<ReadQueue> queue = MakeVerifyCommandQueue(device.Command(), 8);
  ASSERT_NE(queue, nullptr);
  ReadWindow window(*queue, 8, kBlocks * kBlock);
  const Outcome outcome = VerifyAll(window, device);

  EXPECT_GE(device.MostInside(), 4u) << "the commands of the window did not run together";
  EXPECT_LE(device.MostInside(), 8u);
  EXPECT_TRUE(device.SignalsBlocked()) << "a worker would take the program's signals";
  for (uint64_t block = 0; block < kBlocks; ++block) {
    const int expected = block == 9 ? kStatusUncorrectable : block == 23 ? kStatusTimeout : 0;
    EXPECT_EQ(outcome.status[block], expected) << "block " << block;
  }
  // Every block's command made once: the two that show the sequence, then the window's. After a
  // failure nothing new starts until the program goes on, so the blocks behind it are made then.
  std::vector<uint64_t> calls = device.Calls();
  std::sort(calls.begin(), calls.end());
  std::vector<uint64_t> each;
  for (uint64_t block = 0; block < kBlocks; ++block) each.push_back(block * kBlock);
  EXPECT_EQ(calls, each);
  EXPECT_EQ(outcome.direct, (std::vector<uint64_t>{0, 1}));
}

TEST(VerifyCommandQueueTest, ACommandTheDeviceLacksIsNotMade) {
  FakeDevice device(1);
  device.unsupported = true;
  std::unique_ptr<ReadQueue> queue = MakeVerifyCommandQueue(device.Command(), 4);
  ASSERT_NE(queue, nullptr);
  ReadWindow window(*queue, 4, kBlocks * kBlock);
  ASSERT_FALSE(window.Take(Kind::kVerify, 0, kBlock, kSectors).held);
  window.Done(true);
  ASSERT_FALSE(window.Take(Kind::kVerify, kBlock, kBlock, kSectors).held);
  window.Done(true);
  const ReadWindow::Taken taken = window.Take(Kind::kVerify, 2 * kBlock, kBlock, kSectors);
  ASSERT_TRUE(taken.held);
  // Not a failure of the block: the drive makes the request itself, by reading.
  EXPECT_EQ(taken.result, -EOPNOTSUPP);
  EXPECT_EQ(taken.status, -1);
}

TEST(VerifyCommandQueueTest, NoCommandOutlivesTheQueue) {
  FakeDevice device(1);
  {
    std::unique_ptr<ReadQueue> queue = MakeVerifyCommandQueue(device.Command(), 8);
    ASSERT_NE(queue, nullptr);
    for (uint32_t tag = 0; tag < 8; ++tag) {
      ASSERT_TRUE(queue->Start(tag, tag * kBlock, kBlock, nullptr));
    }
    // No room beyond the depth.
    EXPECT_FALSE(queue->Start(8, 8 * kBlock, kBlock, nullptr));
    queue->Submit();
    const ReadQueue::Completion first = queue->Next();
    EXPECT_LT(first.tag, 8u);
    EXPECT_EQ(first.result, static_cast<int64_t>(kBlock));
    // Gone with seven commands submitted, some of them still running.
  }
  EXPECT_EQ(device.Inside(), 0u);
  EXPECT_EQ(device.Finished(), device.Calls().size());
  EXPECT_EQ(device.Calls().size(), 8u);
}

}  // namespace
}  // namespace zeb
