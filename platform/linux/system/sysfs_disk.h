// What sysfs says of a disk and its partitions: attributes, the partitions the kernel made of
// it, holders, the vendor's serial number page, and the transport by where the disk hangs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zeb {

// `text` without blanks, tabs and line ends around it.
std::string Trim(std::string text);

// The first line of a sysfs attribute, trimmed; empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& path);
// A number attribute; false when it cannot be read.
bool ReadNumber(const std::filesystem::path& path, uint64_t& value);

// The vendor's serial number from a SCSI unit serial number page (VPD 80h) as sysfs has it.
std::string SerialFromVpd80(const std::filesystem::path& path);

// Transport by the kind of device ("sda", "nvme0n1") and where it hangs in the device tree.
std::string TransportOf(const std::string& disk_name, const std::string& device_path);

struct KernelPartition {
  int number = 0;
  std::string name;
  dev_t device = 0;
};

// The partitions the kernel made of the disk at `disk_dir`, by number.
std::vector<KernelPartition> KernelPartitions(const std::filesystem::path& disk_dir);

// The kernel names in the holders/ folder of `dir`, sorted.
std::vector<std::string> Holders(const std::filesystem::path& dir);

}  // namespace zeb
