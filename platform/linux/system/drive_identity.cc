/*
 * Collects what the system knows of a drive into one DriveFacts: size, model, serial, content,
 * mounts, swap and what stands in the way of writing. A path is first turned into basic facts,
 * then stat decides whether it is read as a block device or as an image file. Content comes from
 * the bounded probe, with the udev database as the fallback for devices. Both ways end in
 * ReadInUseFacts, which can also be called by itself.
 */
#include "platform/linux/system/drive_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/base/open_retrying.h"
#include "platform/linux/system/bounded_probe.h"
#include "platform/linux/system/mount_table.h"
#include "platform/linux/system/range_locks.h"
#include "platform/linux/system/storage_picture.h"
#include "platform/linux/system/sysfs_block.h"
#include "platform/linux/system/sysfs_disk.h"
#include "platform/linux/system/udev_database.h"

namespace zeb {

namespace {

namespace fs = std::filesystem;

void TakeContent(const DriveContent& content, DriveFacts& facts) {
  facts.table_type = content.table_type;
  facts.fs_type = content.fs_type;
  facts.fs_label = content.fs_label;
  facts.partitions = content.partitions;
  facts.content_read = true;
}

// The content through the bounded probe; false when it was not read.
bool ProbeFacts(const std::string& path, uint32_t sector_bytes, bool image,
                const std::vector<KernelPartition>& kernel_partitions, DriveFacts& facts) {
  DriveContent content;
  const bool read = ProbeContentBounded(path, sector_bytes, image, kernel_partitions, content,
                                        facts.content_unanswered);
  if (read) TakeContent(content, facts);
  return read;
}

// What the udev database knows of the content, for a drive that cannot be read.
void UdevContent(const IdentitySources& sources, dev_t device,
                 const std::vector<KernelPartition>& kernel_partitions, DriveFacts& facts) {
  const auto whole = ReadUdev(sources.udev_data, device);
  // Without a udev record nothing is known, and the content is not marked as read.
  if (whole.empty()) return;
  facts.content_read = true;
  facts.table_type = Property(whole, "ID_PART_TABLE_TYPE");
  // As in the probe, a file system on the whole drive counts only when there is no partition
  // table.
  if (facts.table_type.empty()) {
    facts.fs_type = Property(whole, "ID_FS_TYPE");
    facts.fs_label = EncodedProperty(whole, "ID_FS_LABEL");
  }
  // The partitions come from the kernel's list, and their start and size stay 0, because only type
  // and label are taken from udev.
  for (const KernelPartition& kernel : kernel_partitions) {
    const auto properties = ReadUdev(sources.udev_data, kernel.device);
    PartitionFacts partition;
    partition.number = kernel.number;
    partition.name = kernel.name;
    partition.fs_type = Property(properties, "ID_FS_TYPE");
    partition.label = EncodedProperty(properties, "ID_FS_LABEL");
    facts.partitions.push_back(partition);
  }
}

// Mounts of any of `devices` (number and the name to say for it), from mountinfo.
void FindMounts(const IdentitySources& sources,
                const std::vector<std::pair<dev_t, std::string>>& devices, DriveFacts& facts) {
  for (const MountEntry& entry : ReadMountTable(sources.mountinfo)) {
    dev_t device = entry.device;
    // File systems such as btrfs show a device number of their own: their source names the
    // device.
    struct stat st;
    // A source that is not a block device, or cannot be looked up, leaves the number from
    // mountinfo in force.
    if (entry.source.rfind("/dev/", 0) == 0 && stat(entry.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
      device = st.st_rdev;
    }
    for (const auto& [candidate, name] : devices) {
      if (candidate == device) facts.mounts.push_back({name, entry.mount_point});
    }
  }
}

// Swap areas on any of `devices`, or on the image file with `file_dev`/`file_ino`.
void FindSwaps(const IdentitySources& sources,
               const std::vector<std::pair<dev_t, std::string>>& devices, bool image,
               dev_t file_dev, ino_t file_ino, DriveFacts& facts) {
  std::ifstream in(sources.swaps);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    name = DecodeOctal(name);
    struct stat st;
    if (stat(name.c_str(), &st) != 0) continue;
    // An image is matched by device and inode rather than by path, so another name for the same
    // file is found too.
    if (image) {
      if (S_ISREG(st.st_mode) && st.st_dev == file_dev && st.st_ino == file_ino) {
        facts.swaps.push_back(name);
      }
      continue;
    }
    if (!S_ISBLK(st.st_mode)) continue;
    for (const auto& [candidate, shown] : devices) {
      if (candidate == st.st_rdev) facts.swaps.push_back(shown);
    }
  }
}

// Expects facts whose mounts and swaps are still empty, since those are appended. Size, content
// and use belong to the device named by the path, but model, serial and queue limits to the whole
// disk around it.
void ReadBlockDeviceFacts(const std::string& path, const struct stat& st,
                          const IdentitySources& sources, DriveFacts& facts) {
  std::error_code error;
  // Resolves the link to the real directory, where a partition lies inside its disk: the parent of
  // .../sdb/sdb1 is .../sdb. If that fails, nothing more is read.
  const fs::path dir =
      fs::canonical(fs::path(sources.sys) / "dev" / "block" / DevNumberText(st.st_rdev), error);
  if (error) return;
  const bool partition = fs::exists(dir / "partition", error);
  const fs::path disk_dir = partition ? dir.parent_path() : dir;
  facts.kernel_name = dir.filename().string();
  const std::string disk_name = disk_dir.filename().string();

  uint64_t value = 0;
  // sysfs counts in 512-byte units whatever the sector size, so 8000 means 4096000 bytes on a disk
  // of 4096-byte sectors too.
  if (ReadNumber(dir / "size", value)) facts.size_bytes = value * 512;
  if (ReadNumber(disk_dir / "queue" / "logical_block_size", value)) {
    facts.logical_sector_bytes = static_cast<uint32_t>(value);
  }
  if (ReadNumber(disk_dir / "queue" / "physical_block_size", value)) {
    facts.physical_sector_bytes = static_cast<uint32_t>(value);
  }
  if (ReadNumber(disk_dir / "queue" / "rotational", value)) facts.rotational = value != 0;
  // A sector size the caller has set stays; only an unset one is taken from the disk.
  if (facts.sector_bytes == 0) facts.sector_bytes = facts.logical_sector_bytes;

  dev_t disk_device = st.st_rdev;
  // A partition's udev record is not the disk's, so the disk's own number is read for the lookup.
  if (partition) ParseDevNumber(ReadAttribute(disk_dir / "dev"), disk_device);
  const auto udev = ReadUdev(sources.udev_data, disk_device);
  // Model and serial are each tried from several places, and the first that is not empty wins.
  facts.model = EncodedProperty(udev, "ID_MODEL");
  if (facts.model.empty()) facts.model = ReadAttribute(disk_dir / "device" / "model");
  if (facts.model.empty()) facts.model = ReadAttribute(disk_dir / "device" / "name");  // MMC
  facts.serial = Property(udev, "ID_SERIAL_SHORT");
  if (facts.serial.empty()) facts.serial = ReadAttribute(disk_dir / "device" / "serial");
  if (facts.serial.empty()) facts.serial = ReadAttribute(disk_dir / "serial");  // virtio
  if (facts.serial.empty()) facts.serial = SerialFromVpd80(disk_dir / "device" / "vpd_pg80");
  facts.transport = TransportOf(disk_name, disk_dir.string());
  // With no udev record at all, a missing property proves nothing and the transport stays "sata".
  if (facts.transport == "sata" && Property(udev, "ID_ATA_SATA").empty() && !udev.empty()) {
    facts.transport = "ata";  // udev knows the bus and it is parallel ATA
  }
  facts.backing_file = ReadAttribute(disk_dir / "loop" / "backing_file");

  const std::vector<KernelPartition> kernel_partitions =
      partition ? std::vector<KernelPartition>() : KernelPartitions(dir);
  // udev is asked when the drive could not be opened and also when the probe failed or ran out of
  // time. The lookup uses the path's own device number, not the disk's.
  if (!facts.accessible || !ProbeFacts(path, 0, false, kernel_partitions, facts)) {
    UdevContent(sources, st.st_rdev, kernel_partitions, facts);
  }

  // A mount, swap area or holder on a partition counts for the whole drive, so the partitions join
  // the list. For a path that is itself a partition, the list holds that one alone.
  std::vector<std::pair<dev_t, std::string>> devices = {
      {st.st_rdev, sources.dev + "/" + facts.kernel_name}};
  facts.holders = Holders(dir);
  for (const KernelPartition& kernel : kernel_partitions) {
    devices.push_back({kernel.device, sources.dev + "/" + kernel.name});
    for (const std::string& holder : Holders(dir / kernel.name)) facts.holders.push_back(holder);
  }
  FindMounts(sources, devices, facts);
  FindSwaps(sources, devices, false, 0, 0, facts);
  ReadInUseFacts(facts, sources);
}

void ReadImageFacts(const std::string& path, const struct stat& st, const IdentitySources& sources,
                    DriveFacts& facts) {
  facts.kind = DriveKind::kImageFile;
  facts.transport = "image file";
  facts.size_bytes = static_cast<uint64_t>(st.st_size);
  // An image file has no sector size to ask for; 512 stands in when the caller gave none.
  if (facts.sector_bytes == 0) facts.sector_bytes = 512;
  facts.logical_sector_bytes = facts.sector_bytes;
  // No kernel partitions are passed, so partitions found in an image have no device names.
  if (facts.accessible) ProbeFacts(path, facts.sector_bytes, true, {}, facts);
  FindSwaps(sources, {}, true, st.st_dev, st.st_ino, facts);
  ReadInUseFacts(facts, sources);
}

}  // namespace

// The hint is added only where root could help: EACCES for an ordinary user gives "Permission
// denied, run zeb as root", while root gets the bare reason.
std::string NoAccessReason(int error, bool running_as_root) {
  std::string reason = std::strerror(error);
  if ((error == EACCES || error == EPERM) && !running_as_root) reason += ", run zeb as root";
  return reason;
}

// Looks at nothing on the system but the user's rights. A nonzero `open_errno` marks the drive as
// not accessible, which later keeps its content from being probed.
DriveFacts NamedDriveFacts(const std::string& path, uint32_t sector_bytes, int open_errno) {
  DriveFacts facts;
  facts.path = path;
  facts.sector_bytes = sector_bytes;
  if (open_errno != 0) {
    facts.accessible = false;
    facts.no_access = NoAccessReason(open_errno, geteuid() == 0);
  }
  return facts;
}

// A simulated drive, a path that stat cannot find, or one that is neither block device nor regular
// file leaves the facts as they were.
void ReadSystemFacts(DriveFacts& facts, const IdentitySources& sources) {
  if (facts.kind == DriveKind::kSimulated) return;
  struct stat st;
  if (stat(facts.path.c_str(), &st) != 0) return;
  if (S_ISBLK(st.st_mode)) {
    ReadBlockDeviceFacts(facts.path, st, sources, facts);
  } else if (S_ISREG(st.st_mode)) {
    ReadImageFacts(facts.path, st, sources, facts);
  }
}

void ReadInUseFacts(DriveFacts& facts, const IdentitySources& sources) {
  if (facts.kind == DriveKind::kSimulated) return;
  const StoragePicture picture = StoragePicture::Read(sources);
  StoragePlace place;
  if (!picture.PlaceOfPath(facts.path, place)) return;
  // Refusals and loop devices are replaced, not appended, so this can be repeated on the same
  // facts.
  facts.write_refusals = picture.InUse(place);
  facts.backs = picture.LoopsOn(place);
  // Where the locks of a write would be taken: the image itself, or the file behind a loop
  // device.
  std::string locked = place.block_device ? "" : facts.path;
  if (place.block_device) {
    const BlockNode* node = picture.Block(place.device);
    // A partition is followed to its whole device, since the backing file is looked up there.
    // Either lookup may give null.
    if (node != nullptr && node->whole != 0) node = picture.Block(node->whole);
    // A loop device on another block device has no file to lock; the path then stays empty and the
    // lock test is left out.
    if (node != nullptr && node->loop && !node->backing.block_device) {
      locked = node->backing_path;
    }
  }
  if (!locked.empty()) {
    const int fd = OpenRetrying(locked, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      facts.flock_only = RangeLocksRefused(fd);
      close(fd);
    }
  }
}

// Does both steps in one call, for a path whose opening has already been tried; `open_errno` is 0
// when that worked.
DriveFacts ReadDriveFacts(const std::string& path, uint32_t sector_bytes, int open_errno,
                          const IdentitySources& sources) {
  DriveFacts facts = NamedDriveFacts(path, sector_bytes, open_errno);
  ReadSystemFacts(facts, sources);
  return facts;
}

// Here the size comes from the arguments: 2048 sectors of 512 bytes make 1048576. The kind set
// here makes the system readers above return at once, as there is no path to look up.
DriveFacts SimulatedDriveFacts(const std::string& spec, uint64_t sectors, uint32_t sector_bytes) {
  DriveFacts facts;
  facts.kind = DriveKind::kSimulated;
  facts.path = "sim:" + spec;
  facts.transport = "simulated";
  facts.size_bytes = sectors * sector_bytes;
  facts.logical_sector_bytes = sector_bytes;
  facts.sector_bytes = sector_bytes;
  return facts;
}

}  // namespace zeb
