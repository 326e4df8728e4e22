// Read-ahead of a host drive: while the program reads or verifies consecutive blocks one call at
// a time, the drive keeps the next blocks' requests in flight, so the device always has several
// to work on.
//
// The rules that keep every result the device's own answer to that block:
// - A window starts behind two consecutive requests of the same kind (read or verify-by-reading)
//   and the same size, of more than one sector; single sectors (the retest of a failed block)
//   stay one at a time.
// - The program's call for a block in the window waits for that block's request and takes its
//   result and data. A failed request is that block's failure; nothing is tried again.
// - Any other request (a write, another size or kind, a jump, a repeat) first waits for
//   everything in flight and drops it; only then does it reach the device. Writes are never in
//   flight ahead of the program.
// - After a failed block no new request is started until the program goes on to the next one.
// - Nothing is requested beyond the end of the drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_bytes.h"

namespace zeb {

// The queue depth chosen by the device (what ZEB_QUEUE_DEPTH unset gives): the window starts at
// kDefaultQueueDepth, measures how fast the device delivers its first kMeasuredBlocks blocks and
// then keeps the depth that DepthForSpeed gives (depths chosen by measurement, bench/README.md).
inline constexpr unsigned kQueueDepthByDevice = 0;
inline constexpr unsigned kDefaultQueueDepth = 16;
// Where the device delivers at memory speed (a fast NVMe drive), the program's one thread is
// the limit: a deeper window keeps the device busy while it works.
inline constexpr unsigned kDeepQueueDepth = 32;
inline constexpr double kMemorySpeedBytesPerSecond = 2.5e9;
inline constexpr unsigned kMeasuredBlocks = 256;
inline constexpr unsigned kMaxQueueDepth = 64;
// Larger blocks are not read ahead.
inline constexpr size_t kMaxReadAheadBytes = size_t{1} << 20;
// Reads sent to the kernel in one submission. io_uring gathers a submission of more than two in
// a plug, where adjacent reads merge into one request (and a fault or stall of one block would
// be every merged block's); so two, unless the device's queue merges nothing
// (request_merging.h): then eight, which saves a call to the kernel and a dispatch of the queue
// per six reads.
inline constexpr unsigned kMergingBatch = 2;
inline constexpr unsigned kUnmergedBatch = 8;

// ZEB_QUEUE_DEPTH: null or empty gives kQueueDepthByDevice; otherwise a whole number from 1 (one
// request at a time) to kMaxQueueDepth, which fixes the depth. `error` is set for anything else.
struct QueueDepthSetting {
  unsigned depth = kQueueDepthByDevice;
  std::string error;
};
QueueDepthSetting ParseQueueDepth(const char* text);

// The depth for a device that delivered the window's first blocks at this rate (bytes per second
// from the first block taken to the last measured one).
unsigned DepthForSpeed(double bytes_per_second);
// Requests a queue must have room for at this setting (kQueueDepthByDevice: the deepest choice).
unsigned QueueRoom(unsigned depth);

// Where the window's reads go: asynchronous reads of one file, finished in any order.
class ReadQueue {
 public:
  struct Completion {
    uint32_t tag = 0;
    int64_t result = 0;  // bytes moved, or -errno
    int status = -1;     // the device's own BIOS status for a failed command, or -1
  };
  virtual ~ReadQueue() = default;
  // The memory every later read goes into (null, 0: none any more), so that the queue can have
  // the kernel map it once instead of at every read. Called with nothing in flight.
  virtual void UseBuffers(uint8_t* /*base*/, size_t /*bytes*/) {}
  // Queues a read of `bytes` at `offset` into `buffer`; false when there is no room.
  virtual bool Start(uint32_t tag, uint64_t offset, size_t bytes, uint8_t* buffer) = 0;
  // Sends the queued reads to the device.
  virtual void Submit() = 0;
  // Waits for one read to finish (sending reads still queued).
  virtual Completion Next() = 0;
};

// io_uring on `fd` with room for `depth` reads; null where the kernel refuses it.
std::unique_ptr<ReadQueue> MakeUringReadQueue(int fd, unsigned depth);

class ReadWindow {
 public:
  // What the window held for a request.
  struct Taken {
    bool held = false;              // false: the caller does the request itself
    int64_t result = 0;             // as ReadQueue::Completion::result
    int status = -1;                // as ReadQueue::Completion::status
    const uint8_t* data = nullptr;  // the block's bytes, valid until the next call
  };

  // `depth` requests at most are in flight while the program waits, or with kQueueDepthByDevice
  // as many as the device's measured speed asks for; `end_bytes` is the size of the drive.
  // `batch` reads at most go out in one submission (kMergingBatch, or kUnmergedBatch where the
  // device merges nothing), and the window is topped up once that many have room (at most half
  // the depth). `queue` outlives the window and has room for QueueRoom(depth) reads.
  ReadWindow(ReadQueue& queue, unsigned depth, uint64_t end_bytes, unsigned batch = kMergingBatch);
  ~ReadWindow();
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;

  // The kinds of request: reads and verifies by reading may be held, nothing else.
  enum class Kind { kRead, kVerify, kOther };

  // Before each request of the program. When the window holds this block, waits for its
  // request; otherwise first settles the window.
  Taken Take(Kind kind, uint64_t offset, size_t bytes, uint32_t sectors);
  // After each request, with whether it succeeded: starts or extends the window behind it.
  void Done(bool ok);
  // Waits for every request in flight and drops the window.
  void Settle();
  // Requests in flight now.
  size_t InFlight() const;
  // The depth in force (the measured choice once made).
  unsigned Depth() const { return depth_; }

  // Keeps the buffer of the block just taken (a whole, successful read) for the program's memory
  // instead of reusing it: its bytes stay valid until the HeldBytes is released. Null when
  // kMaxKept buffers are kept already. A window that must drop its buffers revokes what it kept.
  HeldBytes* Keep();
  // Buffers kept at most at once (one for each of the program's two transfer buffers).
  static constexpr size_t kMaxKept = 2;

 private:
  class Lease final : public HeldBytes {
   public:
    Lease(ReadWindow& window, size_t slot) : window_(&window), slot_(slot) {}
    const uint8_t* Bytes() const override { return window_->Buffer(slot_); }
    void Release() override;

   private:
    ReadWindow* window_;
    size_t slot_;
  };
  struct Slot {
    uint64_t offset = 0;
    bool used = false;  // part of the window
    bool kept = false;  // its bytes held for the program (Keep)
    bool busy = false;  // started and not finished
    int64_t result = 0;
    int status = -1;
  };
  struct Request {
    Kind kind = Kind::kOther;
    uint64_t offset = 0;
    size_t bytes = 0;
    uint32_t sectors = 0;
  };

  static bool Eligible(const Request& request);
  void Fill(size_t slots);
  void WaitFor(size_t slot);
  uint8_t* Buffer(size_t slot) const;
  void RevokeKept();
  // Counts the blocks taken for the measured choice of the depth.
  void Measure();

  ReadQueue& queue_;
  bool by_device_;
  unsigned depth_;
  uint64_t end_bytes_;
  unsigned batch_;
  std::vector<Slot> slots_;
  std::vector<size_t> order_;  // slot numbers of the window, oldest first
  size_t buffer_bytes_ = 0;
  uint8_t* buffers_ = nullptr;
  bool have_last_ = false;
  Request last_;               // the program's previous request
  Request current_;            // the program's request now
  Request window_;             // kind and size of the blocks in the window
  bool healthy_ = true;        // the last block taken succeeded
  std::vector<Lease> leases_;  // one for each slot
  size_t last_taken_ = SIZE_MAX;
  size_t kept_ = 0;
  unsigned measured_ = 0;  // blocks taken since the measurement began
  int64_t measure_start_ns_ = 0;
};

}  // namespace zeb
