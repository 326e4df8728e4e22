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

namespace zeb {

// The queue depth when ZEB_QUEUE_DEPTH is not set: requests in flight at most while the program
// waits for a block (chosen by measurement, see bench/README.md).
inline constexpr unsigned kDefaultQueueDepth = 16;
inline constexpr unsigned kMaxQueueDepth = 64;
// Larger blocks are not read ahead.
inline constexpr size_t kMaxReadAheadBytes = size_t{1} << 20;

// ZEB_QUEUE_DEPTH: null or empty gives the default; otherwise a whole number from 1 (one request
// at a time) to kMaxQueueDepth. `error` is set for anything else.
struct QueueDepthSetting {
  unsigned depth = kDefaultQueueDepth;
  std::string error;
};
QueueDepthSetting ParseQueueDepth(const char* text);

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
    bool held = false;        // false: the caller does the request itself
    int64_t result = 0;       // as ReadQueue::Completion::result
    int status = -1;          // as ReadQueue::Completion::status
    const uint8_t* data = nullptr;  // the block's bytes, valid until the next call
  };

  // `depth` requests at most are in flight while the program waits (topped up two at a time);
  // `end_bytes` is the size of the drive. `queue` outlives the window.
  ReadWindow(ReadQueue& queue, unsigned depth, uint64_t end_bytes);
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

 private:
  struct Slot {
    uint64_t offset = 0;
    bool used = false;  // part of the window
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
  uint8_t* Buffer(size_t slot);

  ReadQueue& queue_;
  unsigned depth_;
  uint64_t end_bytes_;
  std::vector<Slot> slots_;
  std::vector<size_t> order_;  // slot numbers of the window, oldest first
  size_t buffer_bytes_ = 0;
  uint8_t* buffers_ = nullptr;
  bool have_last_ = false;
  Request last_;      // the program's previous request
  Request current_;   // the program's request now
  Request window_;    // kind and size of the blocks in the window
  bool healthy_ = true;  // the last block taken succeeded
};

}  // namespace zeb
