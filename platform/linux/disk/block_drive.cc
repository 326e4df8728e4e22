#include "platform/linux/disk/block_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/statfs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/disk/device_verify.h"
#include "platform/linux/base/disk_status.h"
#include "platform/linux/base/open_retrying.h"
#include "platform/linux/disk/queue/read_ahead.h"
#include "platform/linux/guard/storage_guard.h"
#include "platform/linux/system/sysfs_block.h"
#include "platform/linux/disk/queue/verify_command_queue.h"

namespace zeb {

namespace {

// Direct I/O needs memory aligned to the logical block size; a page is enough for every device.
constexpr size_t kAlignBytes = 4096;
// The private buffer for verifies by reading and for bouncing unaligned memory.
constexpr size_t kScratchBytes = size_t{1} << 20;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool IsSectorSize(uint32_t bytes) {
  return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

class NoAccessDrive final : public Drive {
 public:
  uint64_t SectorCount() const override { return 0; }
  uint32_t SectorSize() const override { return 512; }
  DriveExtensions Extensions() const override {
    DriveExtensions extensions;
    extensions.support = DriveExtensions::Support::kAbsent;
    return extensions;
  }
  uint8_t Read(uint64_t, uint32_t, uint8_t*) override { return kStatusControllerFailed; }
  uint8_t Write(uint64_t, uint32_t, const uint8_t*) override { return kStatusControllerFailed; }
  uint8_t Verify(uint64_t, uint32_t) override { return kStatusControllerFailed; }
};

struct Geometry {
  bool block_device = false;
  uint32_t sector_bytes = 512;
  uint32_t device_block_bytes = 512;  // the device's own logical block, for its verify command
  uint64_t sectors = 0;
  VerifyMethod verify = VerifyMethod::kRead;
};

class BlockDrive final : public Drive {
 public:
  BlockDrive(std::string path, Fd read_fd, bool read_direct, const Geometry& geometry,
             const DriveIdentity& identity)
      : path_(std::move(path)), geometry_(geometry), identity_(identity) {
    reader_.fd = std::move(read_fd);
    reader_.direct = read_direct;
  }

  uint64_t SectorCount() const override { return geometry_.sectors; }
  uint32_t SectorSize() const override { return geometry_.sector_bytes; }

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override {
    return Ahead(ReadWindow::Kind::kRead, lba, count, data);
  }

  // A block the window read whole stays in its buffer for the program's memory.
  uint8_t ReadHeld(uint64_t lba, uint32_t count, ReadTarget& target, HeldBytes*& held) override {
    held = nullptr;
    return Ahead(ReadWindow::Kind::kRead, lba, count, nullptr, false, &target, &held);
  }

  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override {
    return Ahead(ReadWindow::Kind::kOther, lba, count, const_cast<uint8_t*>(data), true);
  }

  uint8_t Verify(uint64_t lba, uint32_t count) override {
    return Ahead(ReadWindow::Kind::kVerify, lba, count, nullptr);
  }

  void SetQueueDepth(unsigned depth) {
    ahead_.reset();
    commands_ahead_.reset();
    depth_ = depth;
  }

  // Requests still in flight are waited for first: none outlives the end of the process.
  int Flush() override {
    if (ahead_) ahead_->window.Settle();
    if (commands_ahead_) commands_ahead_->window.Settle();
    if (!writer_.fd.valid()) return 0;
    return fsync(writer_.fd.get()) < 0 ? errno : 0;
  }

 private:
  struct Channel {
    Fd fd;
    bool direct = false;
    bool synchronous = false;  // opened O_DSYNC: every write is durable when it returns
  };

  // The requests of the read-ahead window go out on their own queue; the window is settled
  // before the queue goes.
  struct ReadAhead {
    ReadAhead(std::unique_ptr<ReadQueue> q, unsigned depth, uint64_t end_bytes)
        : queue(std::move(q)), window(*queue, depth, end_bytes) {}
    std::unique_ptr<ReadQueue> queue;
    ReadWindow window;
  };

  // Every request passes the read-ahead windows: a block one holds is taken from there, any
  // other request settles both first and goes to the device here. Reads and verifies by reading
  // go ahead on the ring; the device's own verify commands on workers of their own.
  // With `target`, `data` is asked of it only where bytes move into the program's memory: a
  // whole block from the window is kept there instead (`held`).
  uint8_t Ahead(ReadWindow::Kind kind, uint64_t lba, uint32_t count, uint8_t* data,
                bool write = false, ReadTarget* target = nullptr, HeldBytes** held = nullptr) {
    const uint64_t offset = lba * geometry_.sector_bytes;
    const size_t bytes = size_t{count} * geometry_.sector_bytes;
    const bool command =
        kind == ReadWindow::Kind::kVerify && geometry_.verify != VerifyMethod::kRead;
    std::unique_ptr<ReadAhead>& ahead = command ? commands_ahead_ : ahead_;
    std::unique_ptr<ReadAhead>& other = command ? ahead_ : commands_ahead_;
    if (other) other->window.Settle();
    if (!ahead && depth_ != 1 && !write) ahead = MakeAhead(command);
    if (!ahead) return Direct(kind, write, lba, count, target ? target->Memory() : data);
    const ReadWindow::Taken taken = ahead->window.Take(kind, offset, bytes, count);
    if (taken.held && held != nullptr && taken.status < 0 &&
        taken.result == static_cast<int64_t>(bytes) && (*held = ahead->window.Keep()) != nullptr) {
      ahead->window.Done(true);
      return kStatusOk;
    }
    if (target != nullptr) data = target->Memory();
    const uint8_t status = taken.held ? FromWindow(kind, lba, count, taken, data)
                                      : Direct(kind, write, lba, count, data);
    ahead->window.Done(status == kStatusOk);
    return status;
  }

  // A window for reads, or for the device's verify commands; null where its queue cannot be had
  // (io_uring refused by the kernel or a sandbox, no thread for a worker): those requests then
  // go one at a time, and no queue is asked for again.
  std::unique_ptr<ReadAhead> MakeAhead(bool command) {
    bool& refused = command ? commands_refused_ : ring_refused_;
    if (refused) return nullptr;
    std::unique_ptr<ReadQueue> queue =
        command ? MakeVerifyCommandQueue(VerifyCommandOf(reader_.fd.get(), geometry_),
                                         QueueRoom(depth_))
                : MakeUringReadQueue(reader_.fd.get(), QueueRoom(depth_));
    if (!queue) {
      refused = true;
      return nullptr;
    }
    return std::make_unique<ReadAhead>(std::move(queue), depth_,
                                       geometry_.sectors * geometry_.sector_bytes);
  }

  // The device's verify command for the workers: everything it needs is copied in, so that it
  // shares nothing with the program's thread.
  static VerifyCommand VerifyCommandOf(int fd, const Geometry& geometry) {
    const uint32_t block_bytes = geometry.device_block_bytes;
    const VerifyMethod method = geometry.verify;
    return [fd, block_bytes, method](uint64_t offset, size_t bytes) {
      const uint64_t lba = offset / block_bytes;
      const uint64_t blocks = bytes / block_bytes;
      if (blocks > UINT32_MAX) return DeviceVerifyResult{0, true};
      const uint32_t count = static_cast<uint32_t>(blocks);
      return method == VerifyMethod::kScsi ? ScsiVerify(fd, lba, count)
                                           : NvmeVerify(fd, lba, count);
    };
  }

  // The result of a block's request in a window as the block's own status.
  uint8_t FromWindow(ReadWindow::Kind kind, uint64_t lba, uint32_t count,
                     const ReadWindow::Taken& taken, uint8_t* data) {
    const DiskOp op = kind == ReadWindow::Kind::kRead ? DiskOp::kRead : DiskOp::kVerify;
    const uint64_t offset = lba * geometry_.sector_bytes;
    const size_t bytes = size_t{count} * geometry_.sector_bytes;
    const int64_t result = taken.result;
    if (result == -EINTR || result == -EAGAIN || result == -ECANCELED || result == -EINVAL ||
        result == -EOPNOTSUPP) {
      // Not made, refused for direct I/O, or a verify command the device lacks: the ordinary
      // path makes it (falling back to buffered I/O, or to verifying by reading), as it would
      // have without read-ahead.
      return Direct(kind, false, lba, count, data);
    }
    if (taken.status >= 0) return static_cast<uint8_t>(taken.status);
    if (result < 0) return StatusFromErrno(op, static_cast<int>(-result));
    const size_t moved = static_cast<size_t>(result) < bytes ? static_cast<size_t>(result) : bytes;
    if (op == DiskOp::kRead) std::memcpy(data, taken.data, moved);
    if (moved == bytes) return kStatusOk;
    // A short transfer goes on from where it ended, as a direct request does.
    return op == DiskOp::kRead ? Move(reader_, op, offset + moved, bytes - moved, data + moved)
                               : VerifyByReading(offset + moved, bytes - moved);
  }

  uint8_t Direct(ReadWindow::Kind kind, bool write, uint64_t lba, uint32_t count, uint8_t* data) {
    if (write) return DirectWrite(lba, count, data);
    if (kind == ReadWindow::Kind::kRead) {
      return Move(reader_, DiskOp::kRead, lba * geometry_.sector_bytes,
                  size_t{count} * geometry_.sector_bytes, data);
    }
    return DirectVerify(lba, count);
  }

  uint8_t DirectWrite(uint64_t lba, uint32_t count, const uint8_t* data) {
    if (!writer_.fd.valid()) {
      uint8_t status = OpenForWriting();
      if (status != kStatusOk) return status;
    }
    const uint64_t offset = lba * geometry_.sector_bytes;
    const size_t bytes = size_t{count} * geometry_.sector_bytes;
    if (!geometry_.block_device) {
      const uint8_t refused = ImageRefusal(offset, bytes);
      if (refused != kStatusOk) return refused;
    }
    // The write path only reads from `data`; Move shares one signature for both directions.
    return Move(writer_, DiskOp::kWrite, offset, bytes, const_cast<uint8_t*>(data));
  }

  uint8_t DirectVerify(uint64_t lba, uint32_t count) {
    if (geometry_.verify != VerifyMethod::kRead) {
      uint64_t per_sector = geometry_.sector_bytes / geometry_.device_block_bytes;
      uint64_t blocks = uint64_t{count} * per_sector;
      if (blocks <= UINT32_MAX) {
        DeviceVerifyResult result =
            geometry_.verify == VerifyMethod::kScsi
                ? ScsiVerify(reader_.fd.get(), lba * per_sector, static_cast<uint32_t>(blocks))
                : NvmeVerify(reader_.fd.get(), lba * per_sector, static_cast<uint32_t>(blocks));
        if (!result.unsupported) return result.status;
        geometry_.verify = VerifyMethod::kRead;  // the device lacks it: read from now on
      }
    }
    return VerifyByReading(lba * geometry_.sector_bytes, size_t{count} * geometry_.sector_bytes);
  }

  uint8_t VerifyByReading(uint64_t offset, size_t remaining) {
    uint8_t* scratch = Scratch();
    if (scratch == nullptr) return kStatusUndefined;
    while (remaining > 0) {
      size_t piece = remaining < kScratchBytes ? remaining : kScratchBytes;
      uint8_t status = MoveAligned(reader_, DiskOp::kVerify, offset, piece, scratch);
      if (status != kStatusOk) return status;
      offset += piece;
      remaining -= piece;
    }
    return kStatusOk;
  }

  uint8_t OpenForWriting() {
    // An image file is written synchronously: direct I/O alone leaves the blocks a write
    // allocates, and on some file systems (ext4 data=journal) the data itself, in the page cache
    // or an uncommitted journal. A device is flushed once at the end (Flush) instead.
    int flags = O_RDWR | O_CLOEXEC | (geometry_.block_device ? O_EXCL : O_DSYNC);
    bool direct = true;
    int fd = OpenRetrying(path_, flags | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {
      direct = false;
      fd = OpenRetrying(path_, flags | O_DSYNC);
    }
    if (fd < 0) return StatusFromErrno(DiskOp::kWrite, errno);
    Fd owned(fd);
    // The path must still name what was probed; a replaced file or device node is not written.
    struct stat st;
    if (fstat(fd, &st) < 0) return StatusFromErrno(DiskOp::kWrite, errno);
    const bool same = (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) && PlaceOf(st) == identity_.own;
    if (!same) return kStatusControllerFailed;
    StorageHold hold;
    uint8_t guarded = geometry_.block_device
                          ? GuardLoopDevice(identity_.own.device, identity_.whole_device, hold)
                          : GuardImageFile(fd, st);
    if (guarded != kStatusOk) return guarded;
    backing_hold_ = std::move(hold);
    writer_.fd = std::move(owned);
    writer_.direct = direct;
    writer_.synchronous = (flags & O_DSYNC) != 0 || !direct;
    return kStatusOk;
  }

  // An image file refuses a write as a whole where the kernel would take only part of it or
  // lose it: past the file size limit (RLIMIT_FSIZE, `ulimit -f`) the kernel writes up to the
  // limit and fails the rest; a file deleted since it was opened is gone with its last close.
  uint8_t ImageRefusal(uint64_t offset, size_t bytes) const {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        offset + bytes > limit.rlim_cur) {
      return StatusFromErrno(DiskOp::kWrite, EFBIG);
    }
    if (LinkCount(writer_.fd.get()) == 0) return StatusFromErrno(DiskOp::kWrite, ENOENT);
    return kStatusOk;
  }

  // The file's link count, or -1 where it cannot be read. Only the count is asked for: a stat
  // that reads the file's times makes a file system with fine-grained timestamps give the next
  // write a new change time, which O_DSYNC must then write out with the data (measured: each
  // durable write half as slow again on ext4).
  static int64_t LinkCount(int fd) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0 && (sx.stx_mask & STATX_NLINK) != 0) {
      return sx.stx_nlink;
    }
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_nlink) : -1;
  }

  uint8_t* Scratch() {
    if (!scratch_) {
      scratch_.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignBytes, kScratchBytes)));
    }
    return scratch_.get();
  }

  // Moves `bytes` at `offset`; memory that direct I/O cannot use goes through the private buffer.
  uint8_t Move(Channel& channel, DiskOp op, uint64_t offset, size_t bytes, uint8_t* data) {
    if (!channel.direct || reinterpret_cast<uintptr_t>(data) % kAlignBytes == 0) {
      return MoveAligned(channel, op, offset, bytes, data);
    }
    uint8_t* scratch = Scratch();
    if (scratch == nullptr) return kStatusUndefined;
    size_t done = 0;
    while (done < bytes) {
      size_t piece = bytes - done < kScratchBytes ? bytes - done : kScratchBytes;
      if (op == DiskOp::kWrite) std::memcpy(scratch, data + done, piece);
      uint8_t status = MoveAligned(channel, op, offset + done, piece, scratch);
      if (status != kStatusOk) return status;
      if (op != DiskOp::kWrite) std::memcpy(data + done, scratch, piece);
      done += piece;
    }
    return kStatusOk;
  }

  uint8_t MoveAligned(Channel& channel, DiskOp op, uint64_t offset, size_t bytes, uint8_t* data) {
    size_t done = 0;
    while (done < bytes) {
      off_t at = static_cast<off_t>(offset + done);
      ssize_t moved = op == DiskOp::kWrite ? pwrite(channel.fd.get(), data + done, bytes - done, at)
                                           : pread(channel.fd.get(), data + done, bytes - done, at);
      if (moved < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error == EINVAL && channel.direct && DropDirect(channel)) continue;
        return StatusFromErrno(op, error);
      }
      if (moved == 0) return kStatusShortTransfer;
      done += static_cast<size_t>(moved);
    }
    if (op == DiskOp::kWrite && !channel.direct && !channel.synchronous &&
        fdatasync(channel.fd.get()) < 0) {
      return StatusFromErrno(op, errno);
    }
    return kStatusOk;
  }

  // Direct I/O refused for this transfer (a block smaller than the file system's): buffered
  // from now on, with each write made durable before its status.
  static bool DropDirect(Channel& channel) {
    int flags = fcntl(channel.fd.get(), F_GETFL);
    if (flags < 0 || fcntl(channel.fd.get(), F_SETFL, flags & ~O_DIRECT) < 0) return false;
    channel.direct = false;
    return true;
  }

  std::string path_;
  Geometry geometry_;
  DriveIdentity identity_;
  StorageHold backing_hold_;  // a loop device's backing file, held while `writer_` is open
  Channel reader_;
  Channel writer_;
  AlignedBuffer scratch_;
  unsigned depth_ = 1;
  std::unique_ptr<ReadAhead> ahead_;           // reads and verifies by reading
  std::unique_ptr<ReadAhead> commands_ahead_;  // the device's own verify commands
  bool ring_refused_ = false;
  bool commands_refused_ = false;
};

BlockDriveOpen Failure(std::string error) {
  BlockDriveOpen result;
  result.error = std::move(error);
  return result;
}

BlockDriveOpen NoAccess(int error) {
  BlockDriveOpen result;
  result.drive = MakeNoAccessDrive();
  result.no_access_errno = error;
  return result;
}

// The kernel's own interfaces that look like regular files (/proc, /sys and their kind): writing
// one as an image would change the system's settings, not a disk. Empty for other file systems.
std::string KernelInterfaceOf(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return "";
  struct Interface {
    unsigned long magic;
    const char* name;
  };
  static constexpr Interface kInterfaces[] = {
      {0x9fa0, "proc"},          {0x62656572, "sysfs"},     {0x64626720, "debugfs"},
      {0x74726163, "tracefs"},   {0x73636673, "securityfs"}, {0x62656570, "configfs"},
      {0x27e0eb, "cgroup"},      {0x63677270, "cgroup2"},   {0xcafe4a11, "bpf"},
      {0xde5e81e4, "efivarfs"},  {0x6165676c, "pstore"},    {0xf97cff8c, "selinuxfs"},
      {0x43415d53, "smackfs"},   {0x65735543, "fusectl"},   {0x42494e4d, "binfmt_misc"},
      {0x19800202, "mqueue"},    {0x6e736673, "nsfs"},
  };
  for (const Interface& interface : kInterfaces) {
    if (static_cast<unsigned long>(fs.f_type) == interface.magic) return interface.name;
  }
  return "";
}

std::string Bytes(uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

}  // namespace

VerifyMethod VerifyMethodFor(const std::string& kernel_name, const std::string& device_type) {
  if (device_type != "disk") return VerifyMethod::kRead;
  if (kernel_name.rfind("sd", 0) == 0) return VerifyMethod::kScsi;
  if (kernel_name.rfind("nvme", 0) == 0) return VerifyMethod::kNvme;
  return VerifyMethod::kRead;
}

void SetQueueDepth(Drive& drive, unsigned depth) {
  if (auto* block = dynamic_cast<BlockDrive*>(&drive)) block->SetQueueDepth(depth);
}

std::unique_ptr<Drive> MakeNoAccessDrive() {
  return std::make_unique<NoAccessDrive>();
}

BlockDriveOpen OpenBlockDrive(const std::string& path, uint32_t sector_size_bytes) {
  if (sector_size_bytes != 0 && !IsSectorSize(sector_size_bytes)) {
    return Failure("sector size " + std::to_string(sector_size_bytes) +
                   " is not 512, 1024, 2048 or 4096");
  }
  struct stat st;
  if (stat(path.c_str(), &st) < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) {
      return Failure("no such file or device");
    }
    return NoAccess(errno);
  }
  if (S_ISDIR(st.st_mode)) return Failure("is a directory");
  if (S_ISCHR(st.st_mode)) return Failure("is a character device, not a disk or image file");
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
    return Failure("is not a block device or image file");
  }

  bool direct = true;
  int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_DIRECT);
  if (fd < 0 && errno == EINVAL) {
    direct = false;
    fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) return Failure("no such file or device");
    return NoAccess(errno);
  }
  Fd owned(fd);
  if (fstat(fd, &st) < 0) return NoAccess(errno);

  Geometry geometry;
  DriveIdentity identity;
  uint64_t size_bytes = 0;
  if (S_ISBLK(st.st_mode)) {
    int logical = 0;
    if (ioctl(fd, BLKSSZGET, &logical) < 0 || ioctl(fd, BLKGETSIZE64, &size_bytes) < 0) {
      return NoAccess(errno);
    }
    if (size_bytes == 0) return NoAccess(ENOMEDIUM);  // no medium, or an unbound loop device
    if (!IsSectorSize(static_cast<uint32_t>(logical))) {
      return Failure("logical block size " + std::to_string(logical) + " is not supported");
    }
    geometry.block_device = true;
    geometry.device_block_bytes = static_cast<uint32_t>(logical);
    if (sector_size_bytes == 0) sector_size_bytes = geometry.device_block_bytes;
    if (sector_size_bytes < geometry.device_block_bytes) {
      return Failure("sector size " + std::to_string(sector_size_bytes) +
                     " is smaller than the device's logical block size " + std::to_string(logical));
    }
    SysfsBlock sysfs = ReadSysfsBlock(st.st_rdev);
    geometry.verify = VerifyMethodFor(sysfs.name, sysfs.type);
    identity.own = PlaceOf(st);
    identity.whole_device = sysfs.whole_device;
    LoopBacking backing = BackingOfLoop(sysfs.whole_device != 0 ? sysfs.whole_device : st.st_rdev);
    identity.backed = backing.found;
    identity.backing = backing.place;
    if (backing.found && backing.place.block_device) {
      identity.backing_whole_device = ReadSysfsBlock(backing.place.device).whole_device;
    }
  } else if (S_ISREG(st.st_mode)) {
    std::string interface = KernelInterfaceOf(fd);
    if (!interface.empty()) return Failure("is a file of " + interface + ", not an image file");
    size_bytes = static_cast<uint64_t>(st.st_size);
    if (sector_size_bytes == 0) sector_size_bytes = 512;
    if (size_bytes == 0) return Failure("is empty (0 bytes)");
    geometry.device_block_bytes = sector_size_bytes;
    identity.own = PlaceOf(st);
  } else {
    return Failure("is not a block device or image file");
  }
  geometry.sector_bytes = sector_size_bytes;
  geometry.sectors = size_bytes / sector_size_bytes;
  if (geometry.sectors == 0) {
    return Failure("is smaller than one sector (" + Bytes(size_bytes) + ", sector size " +
                   std::to_string(sector_size_bytes) + ")");
  }

  BlockDriveOpen result;
  result.drive = std::make_unique<BlockDrive>(path, std::move(owned), direct, geometry, identity);
  result.identity = identity;
  result.accessible = true;
  return result;
}

}  // namespace zeb
