#include "platform/linux/disk/read_windows.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/disk/queue/file_reads.h"
#include "platform/linux/disk/queue/verify_command_queue.h"

namespace zeb {

// The requests of a window go out on their own queue; the window is settled before the queue
// goes.
struct ReadWindows::Ahead {
  Ahead(std::unique_ptr<ReadQueue> q, unsigned depth, uint64_t end_bytes, unsigned batch)
      : queue(std::move(q)), window(*queue, depth, end_bytes, batch) {}
  std::unique_ptr<ReadQueue> queue;
  ReadWindow window;
};

namespace {

// The device's verify command for the workers: everything it needs is copied in, so that it
// shares nothing with the program's thread.
VerifyCommand VerifyCommandOf(int fd, const BlockGeometry& geometry) {
  const uint32_t block_bytes = geometry.device_block_bytes;
  const VerifyMethod method = geometry.verify;
  return [fd, block_bytes, method](uint64_t offset, size_t bytes) {
    const uint64_t lba = offset / block_bytes;
    const uint64_t blocks = bytes / block_bytes;
    if (blocks > UINT32_MAX) return DeviceVerifyResult{0, true};
    return VerifyOnDevice(method, fd, lba, static_cast<uint32_t>(blocks));
  };
}

}  // namespace

ReadWindows::ReadWindows(BlockTransfers& device, unsigned depth) : device_(device), depth_(depth) {}

ReadWindows::~ReadWindows() = default;

uint8_t ReadWindows::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  return Pass(ReadWindow::Kind::kRead, lba, count, data, false);
}

uint8_t ReadWindows::ReadHeld(uint64_t lba, uint32_t count, ReadTarget& target, HeldBytes*& held) {
  held = nullptr;
  return Pass(ReadWindow::Kind::kRead, lba, count, nullptr, false, &target, &held);
}

uint8_t ReadWindows::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  return Pass(ReadWindow::Kind::kOther, lba, count, const_cast<uint8_t*>(data), true);
}

uint8_t ReadWindows::Verify(uint64_t lba, uint32_t count) {
  return Pass(ReadWindow::Kind::kVerify, lba, count, nullptr, false);
}

void ReadWindows::Settle() {
  if (reads_) reads_->window.Settle();
  if (commands_) commands_->window.Settle();
}

// Every request passes the windows: a block one holds is taken from there, any other request
// settles both first and goes to the device. With `target`, `data` is asked of it only where
// bytes move into the program's memory: a whole block from the window is kept there instead
// (`held`).
uint8_t ReadWindows::Pass(ReadWindow::Kind kind, uint64_t lba, uint32_t count, uint8_t* data,
                          bool write, ReadTarget* target, HeldBytes** held) {
  const BlockGeometry& geometry = device_.Geometry();
  if (geometry.block_device && !merging_asked_) KeepRequestsApart();
  const uint64_t offset = lba * geometry.sector_bytes;
  const size_t bytes = size_t{count} * geometry.sector_bytes;
  const bool command = kind == ReadWindow::Kind::kVerify && geometry.verify != VerifyMethod::kRead;
  std::unique_ptr<Ahead>& ahead = command ? commands_ : reads_;
  std::unique_ptr<Ahead>& other = command ? reads_ : commands_;
  if (other) other->window.Settle();
  if (!ahead && depth_ != 1 && !write && geometry.read_ahead) ahead = MakeAhead(command);
  if (!ahead) return Direct(kind, write, lba, count, target ? target->Memory() : data);
  const ReadWindow::Taken taken = ahead->window.Take(kind, offset, bytes, count);
  // A block of an image is kept only while the file still holds all of it (file_reads.h).
  if (taken.held && held != nullptr && taken.status < 0 &&
      taken.result == static_cast<int64_t>(bytes) &&
      (geometry.block_device || WholeLengthInFile(device_.ReadFd(), offset, bytes)) &&
      (*held = ahead->window.Keep()) != nullptr) {
    ahead->window.Done(true);
    return kStatusOk;
  }
  if (target != nullptr) data = target->Memory();
  const uint8_t status = taken.held ? FromWindow(kind, lba, count, taken, data)
                                    : Direct(kind, write, lba, count, data);
  ahead->window.Done(status == kStatusOk);
  return status;
}

// At the first request rather than the open: from then on every end of the run flushes the
// drive, which puts the queue back. Where merging stays on, or merges below the queue, reads go
// one at a time.
void ReadWindows::KeepRequestsApart() {
  merging_asked_ = true;
  const DriveIdentity& identity = device_.Identity();
  merging_ = StopRequestMerging(NomergesPath(identity.own.device, identity.whole_device));
  if (!merging_.Stopped() || MergedBelowTheQueue(identity.own.device, identity.whole_device)) {
    depth_ = 1;
  }
}

// A window for reads, or for the device's verify commands; null where its queue cannot be had
// (io_uring refused by the kernel or a sandbox, no thread for a worker): those requests then go
// one at a time, and no queue is asked for again.
std::unique_ptr<ReadWindows::Ahead> ReadWindows::MakeAhead(bool command) {
  bool& refused = command ? commands_refused_ : ring_refused_;
  if (refused) return nullptr;
  const BlockGeometry& geometry = device_.Geometry();
  std::unique_ptr<ReadQueue> queue =
      command
          ? MakeVerifyCommandQueue(VerifyCommandOf(device_.ReadFd(), geometry), QueueRoom(depth_))
          : MakeUringReadQueue(device_.ReadFd(), QueueRoom(depth_));
  if (!queue) {
    refused = true;
    return nullptr;
  }
  // Where the device's queue merges nothing, a submission may carry more reads.
  const unsigned batch =
      !command && geometry.block_device && merging_.Stopped() ? kUnmergedBatch : kMergingBatch;
  return std::make_unique<Ahead>(std::move(queue), depth_, geometry.sectors * geometry.sector_bytes,
                                 batch);
}

// The result of a block's request in a window as the block's own status.
uint8_t ReadWindows::FromWindow(ReadWindow::Kind kind, uint64_t lba, uint32_t count,
                                const ReadWindow::Taken& taken, uint8_t* data) {
  const DiskOp op = kind == ReadWindow::Kind::kRead ? DiskOp::kRead : DiskOp::kVerify;
  const uint64_t offset = lba * device_.Geometry().sector_bytes;
  const size_t bytes = size_t{count} * device_.Geometry().sector_bytes;
  const int64_t result = taken.result;
  // A block of an image counts as read only while the file still holds all of it
  // (file_reads.h); otherwise the ordinary path asks the file again.
  if (!device_.Geometry().block_device && !WholeLengthInFile(device_.ReadFd(), offset, bytes)) {
    return Direct(kind, false, lba, count, data);
  }
  if (result == -EINTR || result == -EAGAIN || result == -ECANCELED || result == -EINVAL ||
      result == -EOPNOTSUPP) {
    // Not made, refused for direct I/O, or a verify command the device lacks: the ordinary path
    // makes it (falling back to buffered I/O, or to verifying by reading), as it would have
    // without read-ahead.
    return Direct(kind, false, lba, count, data);
  }
  if (taken.status >= 0) return static_cast<uint8_t>(taken.status);
  if (result < 0) return StatusFromErrno(op, static_cast<int>(-result));
  const size_t moved = static_cast<size_t>(result) < bytes ? static_cast<size_t>(result) : bytes;
  if (op == DiskOp::kRead) std::memcpy(data, taken.data, moved);
  if (moved == bytes) return kStatusOk;
  // A short transfer goes on from where it ended, as a direct request does.
  return op == DiskOp::kRead ? device_.ReadBytes(offset + moved, bytes - moved, data + moved)
                             : device_.VerifyBytes(offset + moved, bytes - moved);
}

uint8_t ReadWindows::Direct(ReadWindow::Kind kind, bool write, uint64_t lba, uint32_t count,
                            uint8_t* data) {
  if (write) return device_.Write(lba, count, data);
  if (kind == ReadWindow::Kind::kRead) return device_.Read(lba, count, data);
  return device_.Verify(lba, count);
}

}  // namespace zeb
