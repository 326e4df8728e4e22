// What a drive of the host is, in the system's own words: size, sector sizes, model, serial,
// transport, what is on it and who uses it. Read from sysfs, the udev database, libblkid,
// /proc/self/mountinfo, /proc/swaps, holders/ and the loop devices' backing files; nothing is
// guessed. A fact the system does not give stays empty (0, "", no value).
//
// Strings are as the system gives them, unescaped: whoever prints one passes it through
// EscapeForDisplay (display_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system/bounded_probe.h"
#include "platform/linux/system/content_probe.h"
#include "platform/linux/system/storage_sources.h"

namespace zeb {

enum class DriveKind { kBlockDevice, kImageFile, kSimulated };

struct DriveFacts {
  DriveKind kind = DriveKind::kBlockDevice;
  std::string path;         // as the drive was named: "/dev/sda", "disk.img", "sim:SPEC"
  std::string kernel_name;  // block devices: "sda", "nvme0n1", "loop3"

  // False: the drive is listed without access, and `no_access` says why
  // ("Permission denied, run zeb as root", "No medium found").
  bool accessible = true;
  std::string no_access;

  uint64_t size_bytes = 0;             // the device's or file's size; 0 when unknown
  uint32_t logical_sector_bytes = 0;   // the device's logical block size; 0 when unknown
  uint32_t physical_sector_bytes = 0;  // its physical block size; 0 when unknown
  uint32_t sector_bytes = 0;           // the sector size the drive stands for (ss=, or its own)

  std::string model;  // vendor and model as the device reports them
  std::string serial;
  std::string transport;  // "sata", "ata", "nvme", "usb", "scsi", "virtio", "mmc", "loop",
                          // "image file", "simulated"; empty when unknown
  std::optional<bool> rotational;

  bool content_read = false;  // libblkid or udev looked at the content (the rest may be empty)
  bool content_unanswered = false;  // the drive did not answer the reads of libblkid in time
  std::string table_type;           // partition table: "gpt", "dos", ...; empty when none
  std::string fs_type;              // a file system on the whole drive
  std::string fs_label;
  std::vector<PartitionFacts> partitions;

  // Who uses it now. A mount or swap names the device it is on (the drive or one of its
  // partitions), so "in use: /dev/sdb1 mounted on /boot" can be said.
  struct Mount {
    std::string device;       // "/dev/sdb1"
    std::string mount_point;  // "/boot"
  };
  std::vector<Mount> mounts;
  std::vector<std::string> swaps;    // devices or the image file, as /proc/swaps names them
  std::vector<std::string> holders;  // kernel names: "md0", "dm-1"
  std::vector<std::string> backs;    // loop devices over this drive: "/dev/loop3"
  std::string backing_file;          // a loop device's own backing file

  // Why a write would be refused, one English line each, from the picture of the machine's
  // storage (storage_picture.h): whatever stands on the drive or on a part of it, at any depth
  // ("/dev/loop9 mounted on /mnt (/dev/loop9 stands on this drive)"). Empty: nothing does.
  std::vector<std::string> write_refusals;
  // The file system of the image (or of a loop device's backing file) keeps no byte-range
  // locks: writes hold the flock alone.
  bool flock_only = false;

  // A mount, a swap or a holder: the kernel refuses the exclusive open that writing needs. An
  // image file that a loop device stands on, and anything in use deeper down, is refused by
  // zeb itself.
  bool WritesRefused() const {
    return !write_refusals.empty() || !mounts.empty() || !swaps.empty() || !holders.empty() ||
           (kind == DriveKind::kImageFile && !backs.empty());
  }
};

// What is known of a block device or image file without asking the system: `path`, standing
// for sectors of `sector_bytes` (0: its own); `open_errno` is the error that kept the drive from
// being opened (0: it was opened), and its reason goes into `no_access`.
DriveFacts NamedDriveFacts(const std::string& path, uint32_t sector_bytes, int open_errno);

// Fills in what the system says of the drive of NamedDriveFacts(). This reads the drive's first
// and last sectors (through libblkid), so it is done only where the facts are shown or kept.
// Simulated drives are left as they are.
void ReadSystemFacts(DriveFacts& facts, const IdentitySources& sources = IdentitySources());

// Only what keeps the drive from being written (write_refusals, backs, flock_only): no
// content is read, so this never waits for the drive. ReadSystemFacts includes it.
void ReadInUseFacts(DriveFacts& facts, const IdentitySources& sources = IdentitySources());

// NamedDriveFacts() and ReadSystemFacts() in one.
DriveFacts ReadDriveFacts(const std::string& path, uint32_t sector_bytes, int open_errno,
                          const IdentitySources& sources = IdentitySources());

// The facts of a simulated drive "sim:SPEC".
DriveFacts SimulatedDriveFacts(const std::string& spec, uint64_t sectors, uint32_t sector_bytes);

// Why a drive cannot be opened, in one line: the system's text of `error`, and the advice to run
// as root where the error is a permission one and zeb does not run as root.
std::string NoAccessReason(int error, bool running_as_root);

}  // namespace zeb
