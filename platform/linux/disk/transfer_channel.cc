/*
 * Opens a drive or image for direct I/O and moves bytes through it, turning each outcome into a
 * status. Move and VerifyByReading cut work into pieces that fit the scratch buffer and hand them
 * to MoveAligned, which makes the system calls; Move passes suitable memory straight on. The
 * channel's direct flag is shared state: MoveAligned may clear it midway, and later transfers on
 * that channel then run buffered.
 */
#include "platform/linux/disk/transfer_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/base/open_retrying.h"

namespace zeb {

namespace {

// Direct I/O refused for this transfer (a block smaller than the file system's): buffered
// from now on, with each write made durable before its status.
bool DropDirect(TransferChannel& channel) {
  int flags = fcntl(channel.fd.get(), F_GETFL);
  // Only O_DIRECT can go this way: Linux ignores O_DSYNC in F_SETFL, so synchronous stays as it
  // was at the open and MoveAligned has to flush by itself.
  if (flags < 0 || fcntl(channel.fd.get(), F_SETFL, flags & ~O_DIRECT) < 0) return false;
  channel.direct = false;
  return true;
}

}  // namespace

TransferChannel OpenChannel(const std::string& path, int flags) {
  TransferChannel channel;
  channel.direct = true;
  int fd = OpenRetrying(path, flags | O_DIRECT);
  if (fd < 0 && errno == EINVAL) {
    channel.direct = false;
    if ((flags & O_ACCMODE) != O_RDONLY) flags |= O_DSYNC;
    fd = OpenRetrying(path, flags);
  }
  channel.fd.Reset(fd);
  // A buffered read-only channel is marked too, though opened without O_DSYNC; MoveAligned asks
  // the flag only after writes.
  channel.synchronous = (flags & O_DSYNC) != 0 || !channel.direct;
  return channel;
}

void ScratchBuffer::Free::operator()(uint8_t* p) const {
  std::free(p);
}

uint8_t* ScratchBuffer::Get() {
  // aligned_alloc wants a size that is a multiple of the alignment: 1 MiB is 256 times 4096. After
  // a failure the pointer stays null and the next call tries again.
  if (!buffer_) buffer_.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignBytes, kBytes)));
  return buffer_.get();
}

uint8_t MoveAligned(TransferChannel& channel, DiskOp op, uint64_t offset, size_t bytes,
                    uint8_t* data) {
  size_t done = 0;
  while (done < bytes) {
    off_t at = static_cast<off_t>(offset + done);
    ssize_t moved = op == DiskOp::kWrite ? pwrite(channel.fd.get(), data + done, bytes - done, at)
                                         : pread(channel.fd.get(), data + done, bytes - done, at);
    if (moved < 0) {
      int error = errno;
      if (error == EINTR) continue;
      // The retry goes on from `done`, now buffered. With direct cleared, a second EINVAL is
      // returned as an error, so this cannot loop.
      if (error == EINVAL && channel.direct && DropDirect(channel)) continue;
      return StatusFromErrno(op, error);
    }
    if (moved == 0) return kStatusShortTransfer;
    done += static_cast<size_t>(moved);
  }
  // Reached by a channel opened direct without O_DSYNC that has since dropped direct I/O. One
  // flush after the loop covers all pieces of the transfer.
  if (op == DiskOp::kWrite && !channel.direct && !channel.synchronous &&
      fdatasync(channel.fd.get()) < 0) {
    return StatusFromErrno(op, errno);
  }
  return kStatusOk;
}

uint8_t Move(TransferChannel& channel, DiskOp op, uint64_t offset, size_t bytes, uint8_t* data,
             ScratchBuffer& scratch) {
  if (!channel.direct || reinterpret_cast<uintptr_t>(data) % kAlignBytes == 0) {
    return MoveAligned(channel, op, offset, bytes, data);
  }
  uint8_t* bounce = scratch.Get();
  if (bounce == nullptr) return kStatusUndefined;
  size_t done = 0;
  while (done < bytes) {
    // 2.5 MiB goes as pieces of 1, 1 and 0.5 MiB. When a read fails, the pieces before it are
    // already in `data` and the failing one is not copied.
    size_t piece = bytes - done < ScratchBuffer::kBytes ? bytes - done : ScratchBuffer::kBytes;
    if (op == DiskOp::kWrite) std::memcpy(bounce, data + done, piece);
    uint8_t status = MoveAligned(channel, op, offset + done, piece, bounce);
    if (status != kStatusOk) return status;
    if (op != DiskOp::kWrite) std::memcpy(data + done, bounce, piece);
    done += piece;
  }
  return kStatusOk;
}

// Each piece overwrites the one before, as only the status matters.
uint8_t VerifyByReading(TransferChannel& channel, uint64_t offset, size_t bytes,
                        ScratchBuffer& scratch) {
  uint8_t* into = scratch.Get();
  if (into == nullptr) return kStatusUndefined;
  while (bytes > 0) {
    size_t piece = bytes < ScratchBuffer::kBytes ? bytes : ScratchBuffer::kBytes;
    uint8_t status = MoveAligned(channel, DiskOp::kVerify, offset, piece, into);
    if (status != kStatusOk) return status;
    offset += piece;
    bytes -= piece;
  }
  return kStatusOk;
}

}  // namespace zeb
