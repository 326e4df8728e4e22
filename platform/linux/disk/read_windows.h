// The read-ahead of a host drive (queue/read_ahead.h): one window for reads and verifies by
// reading, on io_uring, and one for the device's own verify commands, on worker threads
// (queue/verify_command_queue.h). Each block still gets its own request and status.
//
// Only one window has requests in flight at a time: a request for the other settles it first,
// and a request neither window holds (a write, a jump) goes to the device only after that.
//
// So that no request is merged with its neighbours, a block device's queue merges nothing from
// the first request to RestoreMerging (request_merging.h), or its reads go one at a time. With
// merging off, its window sends its reads in batches of kUnmergedBatch; images keep batches of
// two, since the disk below the file system may merge them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/held_bytes.h"
#include "platform/linux/disk/block_transfers.h"
#include "platform/linux/disk/queue/read_ahead.h"
#include "platform/linux/disk/request_merging.h"

namespace zeb {

class ReadWindows {
 public:
  // `depth` requests in flight at most while the program waits for a block; 1: none ahead;
  // kQueueDepthByDevice: as many as the device's measured speed asks for (queue/read_ahead.h).
  // `device` outlives the windows.
  ReadWindows(BlockTransfers& device, unsigned depth);
  ~ReadWindows();
  ReadWindows(const ReadWindows&) = delete;
  ReadWindows& operator=(const ReadWindows&) = delete;

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data);
  // A block the window read whole stays in its buffer for the program's memory (held_bytes.h).
  uint8_t ReadHeld(uint64_t lba, uint32_t count, ReadTarget& target, HeldBytes*& held);
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data);
  uint8_t Verify(uint64_t lba, uint32_t count);

  // Waits for every request in flight.
  void Settle();
  // Puts the device's queue back as it was before the first request (the end of the run).
  void RestoreMerging() { merging_.Restore(); }

 private:
  struct Ahead;

  uint8_t Pass(ReadWindow::Kind kind, uint64_t lba, uint32_t count, uint8_t* data, bool write,
               ReadTarget* target = nullptr, HeldBytes** held = nullptr);
  std::unique_ptr<Ahead> MakeAhead(bool command);
  uint8_t FromWindow(ReadWindow::Kind kind, uint64_t lba, uint32_t count,
                     const ReadWindow::Taken& taken, uint8_t* data);
  uint8_t Direct(ReadWindow::Kind kind, bool write, uint64_t lba, uint32_t count, uint8_t* data);
  void KeepRequestsApart();

  BlockTransfers& device_;
  unsigned depth_;
  std::unique_ptr<Ahead> reads_;     // reads and verifies by reading
  std::unique_ptr<Ahead> commands_;  // the device's own verify commands
  bool ring_refused_ = false;
  bool commands_refused_ = false;
  RequestMerging merging_;  // the queue's merging, off for the run
  bool merging_asked_ = false;
};

}  // namespace zeb
