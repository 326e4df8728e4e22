/*
 * Reads single attributes and folder listings from sysfs and turns them into plain values. Nothing
 * is cached: a call opens its files anew, and what cannot be read comes back empty or false.
 * KernelPartitions builds on the attribute readers and ParseDevNumber, while TransportOf works on
 * its two strings alone.
 */
#include "platform/linux/system/sysfs_disk.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/linux/system/sysfs_block.h"

namespace zeb {

namespace fs = std::filesystem;

std::string Trim(std::string text) {
  const char* blanks = " \t\n\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return "";
  return Trim(line);
}

bool ReadNumber(const fs::path& path, uint64_t& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

std::string SerialFromVpd80(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The page has a four-byte header: the code 80h in byte 1, the length in byte 3, then the serial
  // number.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return "";
  const size_t length = static_cast<unsigned char>(page[3]);
  // A page cut short yields what is there: length 20 in a 12-byte file takes 8 bytes.
  return Trim(page.substr(4, std::min(length, page.size() - 4)));
}

std::string TransportOf(const std::string& disk_name, const std::string& device_path) {
  if (disk_name.rfind("loop", 0) == 0) return "loop";
  if (disk_name.rfind("nvme", 0) == 0) return "nvme";
  if (disk_name.rfind("vd", 0) == 0) return "virtio";
  if (disk_name.rfind("mmcblk", 0) == 0) return "mmc";
  if (disk_name.rfind("sd", 0) == 0) {
    // Several transports share the sd names, so the device path decides; the first match wins.
    if (device_path.find("/usb") != std::string::npos) return "usb";
    if (device_path.find("/ata") != std::string::npos) return "sata";
    if (device_path.find("/virtio") != std::string::npos) return "virtio";
    return "scsi";
  }
  return "";
}

std::vector<KernelPartition> KernelPartitions(const fs::path& disk_dir) {
  std::vector<KernelPartition> partitions;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(disk_dir, error)) {
    uint64_t number = 0;
    // Only a partition's folder has this attribute, which passes over the disk's other entries,
    // such as holders.
    if (!ReadNumber(entry.path() / "partition", number)) continue;
    KernelPartition partition;
    partition.number = static_cast<int>(number);
    partition.name = entry.path().filename().string();
    if (!ParseDevNumber(ReadAttribute(entry.path() / "dev"), partition.device)) continue;
    partitions.push_back(partition);
  }
  // Directory order is unspecified; by number, sda2 comes before sda10.
  std::sort(partitions.begin(), partitions.end(),
            [](const KernelPartition& a, const KernelPartition& b) { return a.number < b.number; });
  return partitions;
}

std::vector<std::string> Holders(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir / "holders", error)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted as text: dm-10 comes before dm-2.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zeb
