/*
 * Decides whether a drive's storage is free to be written, and keeps open the descriptors that
 * claim it. Images are claimed by file locks; for a loop device the backing is looked up first,
 * then claimed exclusively if it is a device or locked if it is a file. File claims pass to the
 * caller's StorageHold only on success, so a refusal closes them on return. The claims end with
 * the hold, which must therefore live as long as the drive is written.
 */
#include "platform/linux/guard/storage_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/linux/base/disk_status.h"
#include "platform/linux/base/open_retrying.h"
#include "platform/linux/guard/file_locks.h"
#include "platform/linux/system/loop_backing.h"
#include "platform/linux/system/storage_picture.h"
#include "platform/linux/system/sysfs_block.h"

namespace zeb {

namespace {

// A partition's bytes in the device it lies on, from sysfs (in 512-byte units there).
bool PartitionBytes(dev_t partition, off_t& start, off_t& length) {
  const std::string base = SysfsBlockDir(partition);
  uint64_t first = 0, sectors = 0;
  if (!(std::ifstream(base + "/start") >> first) || !(std::ifstream(base + "/size") >> sectors)) {
    return false;
  }
  start = static_cast<off_t>(first * 512);
  length = static_cast<off_t>(sectors * 512);
  // A length of 0 counts as a failure, because as a lock length it would mean "to the end of the
  // file".
  return length > 0;
}

uint8_t HoldBackingDevice(const LoopBacking& backing, StorageHold& hold) {
  // On a block device O_EXCL without O_CREAT fails with EBUSY while a mount or another exclusive
  // opener has it. Other failures leave nothing held and pass.
  int fd = OpenRetrying(backing.path, O_RDONLY | O_CLOEXEC | O_EXCL);
  if (fd < 0) return errno == EBUSY ? kStatusWriteProtected : kStatusOk;
  struct stat st;
  if (fstat(fd, &st) == 0 && PlaceOf(st) == backing.place) {
    hold.Reset(fd);
  } else {
    close(fd);  // the path names another device now
  }
  return kStatusOk;
}

uint8_t HoldBackingFile(const LoopBacking& backing, dev_t device, dev_t whole_device,
                        StorageHold& hold) {
  // Opened for writing where possible, since HoldFileLocks takes a write lock only on such a
  // descriptor; the second try settles for a read lock.
  int fd = OpenRetrying(backing.path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = OpenRetrying(backing.path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return kStatusOk;
  StorageHold opened;
  opened.Reset(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !(PlaceOf(st) == backing.place)) return kStatusOk;
  LockRange range;
  if (whole_device != 0) {
    off_t start = 0, length = 0;
    if (PartitionBytes(device, start, length)) {
      range.whole_file = false;
      // The partition's start counts from the start of the loop device, which itself begins at
      // `offset` in the file: offset 1048576 and first sector 2048 (byte 1048576) give 2097152. If
      // sysfs gives no bytes, the whole file is locked.
      range.start = static_cast<off_t>(backing.offset) + start;
      range.length = length;
    }
  }
  int error = HoldFileLocks(fd, range);
  if (error != 0) return StatusFromErrno(DiskOp::kWrite, error);
  hold = std::move(opened);
  return kStatusOk;
}

}  // namespace

StorageHold& StorageHold::operator=(StorageHold&& other) noexcept {
  // Without this test, assigning a hold to itself would close the descriptors in more_.
  if (this != &other) {
    Reset(std::exchange(other.fd_, -1));
    more_ = std::move(other.more_);
    other.more_.clear();
  }
  return *this;
}

void StorageHold::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  for (int more : more_) close(more);
  more_.clear();
  fd_ = fd;
}

// All of `other` goes into more_, even when fd_ is free, and `other` is left empty so that no
// descriptor is closed twice.
void StorageHold::Add(StorageHold&& other) {
  if (other.fd_ >= 0) more_.push_back(std::exchange(other.fd_, -1));
  more_.insert(more_.end(), other.more_.begin(), other.more_.end());
  other.more_.clear();
}

uint8_t GuardImageFile(int fd, const struct stat& st) {
  // The locks belong to `fd`, which stays the caller's: after a refusal they last until it is
  // closed.
  int error = HoldFileLocks(fd);
  if (error != 0) return StatusFromErrno(DiskOp::kWrite, error);
  if (!StoragePicture::Read().LoopsOn(PlaceOf(st)).empty()) return kStatusWriteProtected;
  return kStatusOk;
}

uint8_t GuardImageLayer(const std::string& path, StorageHold& hold) {
  StorageHold held;
  for (const std::string& name : StoragePicture::ReadMounts().OtherNamesOf(path)) {
    int fd = OpenRetrying(name, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      fd = OpenRetrying(name, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) continue;  // nobody can open it by that name either
    StorageHold opened;
    opened.Reset(fd);
    const int error = HoldFileLocks(fd);
    if (error != 0) return StatusFromErrno(DiskOp::kWrite, error);
    // Gathered apart from `hold`: a refusal at a second name closes the first name's file and
    // leaves `hold` as it was.
    held.Add(std::move(opened));
  }
  hold.Add(std::move(held));
  return kStatusOk;
}

uint8_t GuardLoopDevice(dev_t device, dev_t whole_device, StorageHold& hold) {
  // The backing belongs to the whole loop device, so a partition is looked up by its disk.
  dev_t loop = whole_device != 0 ? whole_device : device;
  LoopBacking backing = BackingOfLoop(loop);
  if (!backing.found) return kStatusOk;
  const StoragePicture picture = StoragePicture::Read();
  const BlockNode* own = picture.Block(loop);
  for (const std::string& other : picture.LoopsOn(backing.place)) {
    // The list includes this device itself, which is passed over by name. If the picture has no
    // node for it, any entry refuses.
    if (own == nullptr || other != "/dev/" + own->name) return kStatusWriteProtected;
  }
  if (backing.path.empty()) return kStatusOk;
  if (backing.place.block_device) return HoldBackingDevice(backing, hold);
  return HoldBackingFile(backing, device, whole_device, hold);
}

}  // namespace zeb
