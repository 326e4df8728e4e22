/*
 * Opens a drive or image read-only and asks libblkid first about the whole of it, then about the
 * inside of each partition found. Both steps go through Probe, which copies libblkid's results
 * into plain strings and byte offsets. The second step depends on the first for its offsets, and
 * both share one descriptor.
 */
#include "platform/linux/system/content_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/base/open_retrying.h"

namespace zeb {

namespace {

// What libblkid finds in `size` bytes at `offset` of the open file or device (0: to its end).
struct Probed {
  bool ok = false;
  std::string table_type, fs_type, label;
  struct Part {
    int number;
    uint64_t start, size;  // bytes
  };
  std::vector<Part> parts;
};

// The descriptor stays the caller's and is still open afterwards. With `partitions` false only a
// file system is looked for, as is wanted inside a partition.
Probed Probe(int fd, uint64_t offset, uint64_t size, uint32_t sector_bytes, bool partitions) {
  Probed probed;
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr) return probed;
  if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                             static_cast<blkid_loff_t>(size)) != 0) {
    blkid_free_probe(probe);
    return probed;
  }
  if (sector_bytes != 0) blkid_probe_set_sectorsize(probe, sector_bytes);
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  blkid_probe_enable_partitions(probe, partitions ? 1 : 0);
  const int found = blkid_do_safeprobe(probe);
  // 0 means something was found and 1 that nothing was; both are readings that worked. Other
  // results are errors or contradictory signatures, and count as not read.
  probed.ok = found == 0 || found == 1;
  if (found == 0) {
    const char* value = nullptr;
    // The value belongs to the probe, so it is copied into a string before the probe is freed.
    if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) probed.fs_type = value;
    if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) probed.label = value;
    if (blkid_probe_lookup_value(probe, "PTTYPE", &value, nullptr) == 0) {
      probed.table_type = value;
    }
    blkid_partlist list = partitions ? blkid_probe_get_partitions(probe) : nullptr;
    const int count = list == nullptr ? 0 : blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
      blkid_partition part = blkid_partlist_get_partition(list, i);
      if (part == nullptr) continue;
      // libblkid counts partition offsets in 512-byte units whatever the sector size.
      probed.parts.push_back({blkid_partition_get_partno(part),
                              static_cast<uint64_t>(blkid_partition_get_start(part)) * 512,
                              static_cast<uint64_t>(blkid_partition_get_size(part)) * 512});
    }
  }
  blkid_free_probe(probe);
  return probed;
}

}  // namespace

bool ProbeContent(const std::string& path, uint32_t sector_bytes, bool image,
                  const std::vector<KernelPartition>& kernel_partitions, DriveContent& facts) {
  int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // For a device, 0 leaves the sector size to libblkid; an image file has none of its own to ask
  // for, so the caller's is used.
  Probed whole = Probe(fd, 0, 0, image ? sector_bytes : 0, true);
  if (whole.ok) {
    facts.table_type = whole.table_type;
    // A partition table's own TYPE is no file system.
    if (whole.table_type.empty()) {
      facts.fs_type = whole.fs_type;
      facts.fs_label = whole.label;
    }
    for (const Probed::Part& part : whole.parts) {
      PartitionFacts partition;
      partition.number = part.number;
      partition.start_bytes = part.start;
      partition.size_bytes = part.size;
      // Names are matched by partition number; a partition the kernel does not list keeps an empty
      // name.
      for (const KernelPartition& kernel : kernel_partitions) {
        if (kernel.number == part.number) partition.name = kernel.name;
      }
      // A size of 0 would make Probe read to the end of the drive and credit this partition with
      // what lies beyond it.
      if (part.size > 0) {
        Probed inside = Probe(fd, part.start, part.size, image ? sector_bytes : 0, false);
        partition.fs_type = inside.fs_type;
        partition.label = inside.label;
      }
      facts.partitions.push_back(partition);
    }
  }
  close(fd);
  return whole.ok;
}

}  // namespace zeb
