/*
 * Opens a path as a drive and sorts the outcome into three kinds: a drive that works, a drive
 * without access, or an error with no drive. OpenBlockDrive checks the path, opens it for reading,
 * then takes geometry and identity from the open descriptor. BlockDrive passes its requests
 * through the read-ahead windows, which sit on the device's own transfers. The identity travels
 * with the drive, because the later write open needs it to know which disk was probed.
 */
#include "platform/linux/disk/block_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/linux/base/disk_status.h"
#include "platform/linux/disk/block_transfers.h"
#include "platform/linux/disk/queue/file_reads.h"
#include "platform/linux/disk/read_windows.h"
#include "platform/linux/disk/transfer_channel.h"
#include "platform/linux/system/sysfs_block.h"

namespace zeb {

namespace {

// Stands in for a drive that exists but cannot be used. It holds no descriptor, reports no sectors
// and fails each request with the same status, so callers need no null check for this case.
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

// The device's requests with the read-ahead windows in front of them.
class BlockDrive final : public Drive {
 public:
  // Members are built in the order of their declaration, so device_ exists by the time windows_ is
  // given it. The reader is moved in, and with it the descriptor's ownership.
  BlockDrive(std::string path, TransferChannel reader, const BlockGeometry& geometry,
             const DriveIdentity& identity, unsigned queue_depth)
      : device_(std::move(path), std::move(reader), geometry, identity),
        windows_(device_, queue_depth) {}

  uint64_t SectorCount() const override { return device_.Geometry().sectors; }
  uint32_t SectorSize() const override { return device_.Geometry().sector_bytes; }
  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override {
    return windows_.Read(lba, count, data);
  }
  uint8_t ReadHeld(uint64_t lba, uint32_t count, ReadTarget& target, HeldBytes*& held) override {
    return windows_.ReadHeld(lba, count, target, held);
  }
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override {
    return windows_.Write(lba, count, data);
  }
  uint8_t Verify(uint64_t lba, uint32_t count) override { return windows_.Verify(lba, count); }

  // Requests still in flight are waited for first: none outlives the end of the process. The
  // queue merges again as before the run.
  int Flush() override {
    windows_.Settle();
    windows_.RestoreMerging();
    return device_.Flush();
  }

 private:
  BlockTransfers device_;
  ReadWindows windows_;  // after `device_`, so that it goes first
};

// For paths that cannot stand for a drive: drive stays null and accessible stays false.
BlockDriveOpen Failure(std::string error) {
  BlockDriveOpen result;
  result.error = std::move(error);
  return result;
}

// For paths that name something real which cannot be used now: the caller gets a drive object and
// the errno that tells why, but accessible stays false.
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
      {0x9fa0, "proc"},         {0x62656572, "sysfs"},      {0x64626720, "debugfs"},
      {0x74726163, "tracefs"},  {0x73636673, "securityfs"}, {0x62656570, "configfs"},
      {0x27e0eb, "cgroup"},     {0x63677270, "cgroup2"},    {0xcafe4a11, "bpf"},
      {0xde5e81e4, "efivarfs"}, {0x6165676c, "pstore"},     {0xf97cff8c, "selinuxfs"},
      {0x43415d53, "smackfs"},  {0x65735543, "fusectl"},    {0x42494e4d, "binfmt_misc"},
      {0x19800202, "mqueue"},   {0x6e736673, "nsfs"},
  };
  for (const Interface& interface : kInterfaces) {
    // The cast makes both sides unsigned. Where f_type is a signed 32-bit word, a value such as
    // 0xf97cff8c would otherwise be negative.
    if (static_cast<unsigned long>(fs.f_type) == interface.magic) return interface.name;
  }
  return "";
}

std::string Bytes(uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::unique_ptr<Drive> MakeNoAccessDrive() {
  return std::make_unique<NoAccessDrive>();
}

BlockDriveOpen OpenBlockDrive(const std::string& path, uint32_t sector_size_bytes,
                              unsigned queue_depth) {
  // 0 passes, as it asks for the drive's own size, which is filled in once the kind of file is
  // known.
  if (sector_size_bytes != 0 && !IsSectorSize(sector_size_bytes)) {
    return Failure("sector size " + std::to_string(sector_size_bytes) +
                   " is not 512, 1024, 2048 or 4096");
  }
  struct stat st;
  // The type is looked at before the open, since opening can itself have effects: a plain
  // read-only open of a FIFO waits for a writer.
  if (stat(path.c_str(), &st) < 0) {
    // These errors mean that the path leads to nothing, so it is a bad setting. Others, such as
    // EACCES, leave a drive that may exist and is listed without access.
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

  TransferChannel reader = OpenChannel(path, O_RDONLY | O_CLOEXEC);
  // errno must still be the one from OpenChannel here, so no call may come between. ENOENT is
  // tested again because the path can vanish after the stat.
  if (!reader.fd.valid()) {
    if (errno == ENOENT) return Failure("no such file or device");
    return NoAccess(errno);
  }
  const int fd = reader.fd.get();
  // Asks again through the descriptor, as the path may have come to name another file since the
  // stat. From here on the type, size and identity are those of the file that is really open.
  if (fstat(fd, &st) < 0) return NoAccess(errno);

  BlockGeometry geometry;
  DriveIdentity identity;
  uint64_t size_bytes = 0;
  if (S_ISBLK(st.st_mode)) {
    int logical = 0;
    // BLKSSZGET fills an int and BLKGETSIZE64 a 64-bit count of bytes, so the types of these two
    // variables must stay as they are.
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
    // A sector may span several device blocks but not part of one. With 512-byte blocks a
    // 4096-byte sector is 8 blocks; with 4096-byte blocks a 512-byte sector is refused.
    if (sector_size_bytes < geometry.device_block_bytes) {
      return Failure("sector size " + std::to_string(sector_size_bytes) +
                     " is smaller than the device's logical block size " + std::to_string(logical));
    }
    SysfsBlock sysfs = ReadSysfsBlock(st.st_rdev);
    geometry.verify = VerifyMethodFor(sysfs.name, sysfs.type);
    identity.own = PlaceOf(st);
    identity.whole_device = sysfs.whole_device;
    // A partition is looked up by its whole device, so that a partition of a loop device also
    // leads to the backing file. Without a whole device the node's own number serves.
    LoopBacking backing = BackingOfLoop(sysfs.whole_device != 0 ? sysfs.whole_device : st.st_rdev);
    identity.backed = backing.found;
    identity.backing = backing.place;
    // When the loop device lies on a block device, that device's whole disk is recorded too, which
    // ties the drive to the disk underneath.
    if (backing.found && backing.place.block_device) {
      identity.backing_whole_device = ReadSysfsBlock(backing.place.device).whole_device;
    }
  } else if (S_ISREG(st.st_mode)) {
    // Has to run before the size test: files of /proc commonly report 0 bytes and would otherwise
    // be called empty images.
    std::string interface = KernelInterfaceOf(fd);
    if (!interface.empty()) return Failure("is a file of " + interface + ", not an image file");
    size_bytes = static_cast<uint64_t>(st.st_size);
    if (sector_size_bytes == 0) sector_size_bytes = 512;
    if (size_bytes == 0) return Failure("is empty (0 bytes)");
    // An image has no block size of its own, so its block equals the chosen sector and one sector
    // is one block.
    geometry.device_block_bytes = sector_size_bytes;
    geometry.read_ahead = ReadAheadTrusted(fd);
    identity.own = PlaceOf(st);
  } else {
    return Failure("is not a block device or image file");
  }
  geometry.sector_bytes = sector_size_bytes;
  // Rounds down: 1000 bytes at 512 give one sector, and the last 488 bytes are out of reach.
  geometry.sectors = size_bytes / sector_size_bytes;
  if (geometry.sectors == 0) {
    return Failure("is smaller than one sector (" + Bytes(size_bytes) + ", sector size " +
                   std::to_string(sector_size_bytes) + ")");
  }

  BlockDriveOpen result;
  // The reader is moved away here, so fd must not be used through it afterwards; the drive now
  // owns the descriptor.
  result.drive =
      std::make_unique<BlockDrive>(path, std::move(reader), geometry, identity, queue_depth);
  result.identity = identity;
  result.accessible = true;
  return result;
}

}  // namespace zeb
