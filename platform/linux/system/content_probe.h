// The content of a drive as libblkid reads it: the partition table, the file systems on the
// whole drive and in each partition, and their labels. This reads the drive's first and last
// sectors, which a failing disk may hold for minutes (bounded_probe.h bounds the wait).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/system/sysfs_disk.h"

namespace zeb {

struct PartitionFacts {
  int number = 0;    // 1 for the first entry of the table
  std::string name;  // the kernel's partition device ("sdb1"), empty when it has none
  uint64_t start_bytes = 0;
  uint64_t size_bytes = 0;
  std::string fs_type;  // "ext4", "swap", "vfat", ...; empty when none was found
  std::string label;    // the file system's label
};

struct DriveContent {
  std::string table_type;  // partition table: "gpt", "dos", ...; empty when none
  std::string fs_type;     // a file system on the whole drive
  std::string fs_label;
  std::vector<PartitionFacts> partitions;
};

// Partition table and file systems of `path` (an image of `sector_bytes`-byte sectors, or a
// device of its own), with the kernel's names of its partitions; false when it cannot be read.
bool ProbeContent(const std::string& path, uint32_t sector_bytes, bool image,
                  const std::vector<KernelPartition>& kernel_partitions, DriveContent& facts);

}  // namespace zeb
