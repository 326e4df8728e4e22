// One open descriptor of a host drive and the transfers through it.
//
// Transfers use direct I/O, so each status is the device's own. Where the file system or the
// device refuses direct I/O (at the open or for one transfer), the channel falls back for good
// to buffered I/O with every write made durable before its status is given. Short transfers are
// continued to the end; a transfer that the device or file ends early fails with 04h. Kernel
// errors become BIOS statuses by the table in disk_status.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/base/disk_status.h"
#include "platform/linux/base/unique_fd.h"

namespace zeb {

struct TransferChannel {
  UniqueFd fd;
  bool direct = false;
  bool synchronous = false;  // opened O_DSYNC: every write is durable when it returns
};

// Opens `path` with `flags` and O_DIRECT, or where the file system refuses it (EINVAL) without;
// a buffered channel for writing is opened O_DSYNC. The fd is invalid with errno set on failure.
TransferChannel OpenChannel(const std::string& path, int flags);

// Direct I/O needs memory aligned to the logical block size; a page is enough for every device.
inline constexpr size_t kAlignBytes = 4096;

// A private aligned buffer, made at its first use: verifies by reading go into it, and memory
// that direct I/O cannot use is bounced through it.
class ScratchBuffer {
 public:
  static constexpr size_t kBytes = size_t{1} << 20;
  // Null where the memory cannot be had.
  uint8_t* Get();

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> buffer_;
};

// Moves `bytes` at `offset`: read into or written from `data` (only read from for kWrite), or
// read for kVerify. `data` must be aligned to kAlignBytes where the channel is direct.
uint8_t MoveAligned(TransferChannel& channel, DiskOp op, uint64_t offset, size_t bytes,
                    uint8_t* data);

// MoveAligned for any memory: what direct I/O cannot use goes through `scratch`.
uint8_t Move(TransferChannel& channel, DiskOp op, uint64_t offset, size_t bytes, uint8_t* data,
             ScratchBuffer& scratch);

// Reads `bytes` at `offset` into `scratch`, piece by piece, for a verify.
uint8_t VerifyByReading(TransferChannel& channel, uint64_t offset, size_t bytes,
                        ScratchBuffer& scratch);

}  // namespace zeb
