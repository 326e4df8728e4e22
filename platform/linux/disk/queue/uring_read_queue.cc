// The read queue of the window on io_uring: one ring per drive, as deep as the window.
#include <liburing.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/disk/queue/read_ahead.h"

namespace zeb {

namespace {

class UringReadQueue final : public ReadQueue {
 public:
  // `async`: every read goes to the kernel's workers at once (IOSQE_ASYNC) instead of being
  // tried inline in the submitting call.
  UringReadQueue(int fd, bool async) : fd_(fd), async_(async) {}
  ~UringReadQueue() override {
    // The window has waited for every read; this only tears the ring down.
    if (ready_) io_uring_queue_exit(&ring_);
  }

  bool Init(unsigned depth) {
    // Completions are taken in when zeb enters the kernel for the next submission or wait,
    // instead of interrupting the program wherever it is; the ring's one user is this thread.
    // Older kernels lack the flags and get the ring as it was before them.
    for (unsigned flags :
         {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN, IORING_SETUP_COOP_TASKRUN, 0u}) {
      if (io_uring_queue_init(depth, &ring_, flags) == 0) {
        ready_ = true;
        break;
      }
    }
    if (!ready_) return false;
    // The file is looked up once, not at every read.
    fixed_file_ = io_uring_register_files(&ring_, &fd_, 1) == 0;
    return true;
  }

  void UseBuffers(uint8_t* base, size_t bytes) override {
    if (fixed_base_ != nullptr) io_uring_unregister_buffers(&ring_);
    fixed_base_ = nullptr;
    fixed_bytes_ = 0;
    if (base == nullptr) return;
    // The buffers' pages are pinned once; a ring refused this (RLIMIT_MEMLOCK, an old kernel)
    // reads into them as into any memory.
    iovec region{base, bytes};
    if (io_uring_register_buffers(&ring_, &region, 1) == 0) {
      fixed_base_ = base;
      fixed_bytes_ = bytes;
    }
  }

  bool Start(uint32_t tag, uint64_t offset, size_t bytes, uint8_t* buffer) override {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) return false;
    const int file = fixed_file_ ? 0 : fd_;
    if (fixed_base_ != nullptr && buffer >= fixed_base_ &&
        buffer + bytes <= fixed_base_ + fixed_bytes_) {
      io_uring_prep_read_fixed(sqe, file, buffer, static_cast<unsigned>(bytes), offset, 0);
    } else {
      io_uring_prep_read(sqe, file, buffer, static_cast<unsigned>(bytes), offset);
    }
    io_uring_sqe_set_data64(sqe, tag);
    io_uring_sqe_set_flags(sqe, (fixed_file_ ? IOSQE_FIXED_FILE : 0) | (async_ ? IOSQE_ASYNC : 0));
    return true;
  }

  // Sending takes in the completions that came meanwhile, in the same call. A read the kernel
  // does not take at once stays queued and goes out with the wait for it.
  void Submit() override { io_uring_submit_and_get_events(&ring_); }

  Completion Next() override {
    Completion done;
    io_uring_cqe* cqe = nullptr;
    // A finished read is taken from the ring without a call to the kernel.
    while (io_uring_peek_cqe(&ring_, &cqe) != 0 || cqe == nullptr) {
      const int waited = io_uring_submit_and_wait(&ring_, 1);
      if (waited < 0 && waited != -EINTR && waited != -EAGAIN && waited != -EBUSY) {
        done.tag = UINT32_MAX;
        return done;
      }
    }
    done.tag = static_cast<uint32_t>(io_uring_cqe_get_data64(cqe));
    done.result = cqe->res;
    io_uring_cqe_seen(&ring_, cqe);
    return done;
  }

 private:
  int fd_;
  bool async_;
  bool ready_ = false;
  bool fixed_file_ = false;
  uint8_t* fixed_base_ = nullptr;
  size_t fixed_bytes_ = 0;
  io_uring ring_{};
};

// A block device takes a read without waiting for it (and says so where it cannot: the request
// then goes to a worker), and so do the local file systems below. Others may carry out the read
// inside the submitting call (FUSE, network file systems): a stall of a block read ahead would
// then hold the program's call for an earlier block, and be reported there. Their reads go to
// the kernel's workers at once.
bool SubmitsWithoutWaiting(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) return true;
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<ReadQueue> MakeUringReadQueue(int fd, unsigned depth) {
  auto queue = std::make_unique<UringReadQueue>(fd, !SubmitsWithoutWaiting(fd));
  if (!queue->Init(depth)) return nullptr;
  return queue;
}

}  // namespace zeb
