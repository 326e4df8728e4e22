#include "platform/linux/system/drive_identity.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/linux/system/loop_backing.h"
#include "platform/linux/system/mount_table.h"
#include "platform/linux/system/range_locks.h"
#include "platform/linux/system/storage_picture.h"
#include "platform/linux/base/open_retrying.h"
#include "platform/linux/system/sysfs_block.h"
#include "platform/linux/base/write_all.h"

namespace zeb {

namespace {

namespace fs = std::filesystem;

std::string Trim(std::string text) {
  const char* blanks = " \t\n\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The first line of a sysfs attribute, trimmed; empty when it cannot be read.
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

// The udev database's properties (E: lines) of a block device; empty without udev data.
std::map<std::string, std::string> ReadUdev(const IdentitySources& sources, dev_t device) {
  std::map<std::string, std::string> properties;
  std::ifstream in(sources.udev_data + "/b" + DevNumberText(device));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("E:", 0) != 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
  }
  return properties;
}

// udev's *_ENC values write unsafe bytes (blanks among them) as \xHH.
std::string DecodeUdev(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Property(const std::map<std::string, std::string>& properties,
                     const std::string& name) {
  auto found = properties.find(name);
  return found == properties.end() ? "" : found->second;
}

// A property that udev gives both encoded (NAME_ENC) and plain (NAME, blanks as '_').
std::string EncodedProperty(const std::map<std::string, std::string>& properties,
                            const std::string& name) {
  std::string encoded = Property(properties, name + "_ENC");
  if (!encoded.empty()) return Trim(DecodeUdev(encoded));
  return Property(properties, name);
}

// The vendor's serial number from a SCSI unit serial number page (VPD 80h) as sysfs has it.
std::string SerialFromVpd80(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return "";
  const size_t length = static_cast<unsigned char>(page[3]);
  return Trim(page.substr(4, std::min(length, page.size() - 4)));
}

// Transport by the kind of device and where it hangs in the device tree.
std::string TransportOf(const std::string& disk_name, const std::string& device_path) {
  if (disk_name.rfind("loop", 0) == 0) return "loop";
  if (disk_name.rfind("nvme", 0) == 0) return "nvme";
  if (disk_name.rfind("vd", 0) == 0) return "virtio";
  if (disk_name.rfind("mmcblk", 0) == 0) return "mmc";
  if (disk_name.rfind("sd", 0) == 0) {
    if (device_path.find("/usb") != std::string::npos) return "usb";
    if (device_path.find("/ata") != std::string::npos) return "sata";
    if (device_path.find("/virtio") != std::string::npos) return "virtio";
    return "scsi";
  }
  return "";
}

struct KernelPartition {
  int number = 0;
  std::string name;
  dev_t device = 0;
};

// The partitions the kernel made of the disk at `disk_dir`, by number.
std::vector<KernelPartition> KernelPartitions(const fs::path& disk_dir) {
  std::vector<KernelPartition> partitions;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(disk_dir, error)) {
    uint64_t number = 0;
    if (!ReadNumber(entry.path() / "partition", number)) continue;
    KernelPartition partition;
    partition.number = static_cast<int>(number);
    partition.name = entry.path().filename().string();
    if (!ParseDevNumber(ReadAttribute(entry.path() / "dev"), partition.device)) continue;
    partitions.push_back(partition);
  }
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
  std::sort(names.begin(), names.end());
  return names;
}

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
  probed.ok = found == 0 || found == 1;
  if (found == 0) {
    const char* value = nullptr;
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

// Partition table and file systems of `path`, read with libblkid; false when it cannot be read.
bool ProbeContent(const std::string& path, uint32_t sector_bytes, bool image, DriveFacts& facts,
                  const std::vector<KernelPartition>& kernel_partitions) {
  int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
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
      for (const KernelPartition& kernel : kernel_partitions) {
        if (kernel.number == part.number) partition.name = kernel.name;
      }
      if (part.size > 0) {
        Probed inside = Probe(fd, part.start, part.size, image ? sector_bytes : 0, false);
        partition.fs_type = inside.fs_type;
        partition.label = inside.label;
      }
      facts.partitions.push_back(partition);
    }
  }
  close(fd);
  facts.content_read = whole.ok;
  return whole.ok;
}

// Fields of the probe's answer, each as its length, ':' and its bytes.
void PutField(std::string& out, const std::string& field) {
  out += std::to_string(field.size()) + ":" + field;
}

bool TakeField(std::string_view& in, std::string& field) {
  const size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
  size_t length = 0;
  for (char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  if (in.size() - colon - 1 < length) return false;
  field = std::string(in.substr(colon + 1, length));
  in.remove_prefix(colon + 1 + length);
  return true;
}

std::string EncodeContent(const DriveFacts& facts) {
  std::string out;
  PutField(out, facts.table_type);
  PutField(out, facts.fs_type);
  PutField(out, facts.fs_label);
  for (const PartitionFacts& partition : facts.partitions) {
    PutField(out, std::to_string(partition.number));
    PutField(out, partition.name);
    PutField(out, std::to_string(partition.start_bytes));
    PutField(out, std::to_string(partition.size_bytes));
    PutField(out, partition.fs_type);
    PutField(out, partition.label);
  }
  return out;
}

bool DecodeContent(std::string_view in, DriveFacts& facts) {
  DriveFacts decoded;
  if (!TakeField(in, decoded.table_type) || !TakeField(in, decoded.fs_type) ||
      !TakeField(in, decoded.fs_label)) {
    return false;
  }
  while (!in.empty()) {
    PartitionFacts partition;
    std::string number, start, size;
    if (!TakeField(in, number) || !TakeField(in, partition.name) || !TakeField(in, start) ||
        !TakeField(in, size) || !TakeField(in, partition.fs_type) ||
        !TakeField(in, partition.label)) {
      return false;
    }
    partition.number = std::atoi(number.c_str());
    partition.start_bytes = std::strtoull(start.c_str(), nullptr, 10);
    partition.size_bytes = std::strtoull(size.c_str(), nullptr, 10);
    decoded.partitions.push_back(partition);
  }
  facts.table_type = decoded.table_type;
  facts.fs_type = decoded.fs_type;
  facts.fs_label = decoded.fs_label;
  facts.partitions = decoded.partitions;
  facts.content_read = true;
  return true;
}

// ProbeContent in a child process: a failing disk can hold a read for minutes, and the lines
// before the dialog must not wait for it longer than kContentProbeSeconds.

bool ProbeContentBounded(const std::string& path, uint32_t sector_bytes, bool image,
                         DriveFacts& facts,
                         const std::vector<KernelPartition>& kernel_partitions) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    DriveFacts found;
    if (ProbeContent(path, sector_bytes, image, found, kernel_partitions)) {
      if (WriteAll(fds[1], EncodeContent(found)) != 0) _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kContentProbeSeconds);
  bool ended = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd wait = {fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (!ended) {
    // The child may hang in the kernel until the drive answers; it is not waited for.
    kill(child, SIGKILL);
    waitpid(child, nullptr, WNOHANG);
    facts.content_unanswered = true;
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return false;
  return DecodeContent(answer, facts);
}

// What the udev database knows of the content, for a drive that cannot be read.
void UdevContent(const IdentitySources& sources, dev_t device,
                 const std::vector<KernelPartition>& kernel_partitions, DriveFacts& facts) {
  const auto whole = ReadUdev(sources, device);
  if (whole.empty()) return;
  facts.content_read = true;
  facts.table_type = Property(whole, "ID_PART_TABLE_TYPE");
  if (facts.table_type.empty()) {
    facts.fs_type = Property(whole, "ID_FS_TYPE");
    facts.fs_label = EncodedProperty(whole, "ID_FS_LABEL");
  }
  for (const KernelPartition& kernel : kernel_partitions) {
    const auto properties = ReadUdev(sources, kernel.device);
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
  std::ifstream in(sources.mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, number, root, mount_point;
    if (!(fields >> id >> parent >> number >> root >> mount_point)) continue;
    dev_t device = 0;
    if (!ParseDevNumber(number, device)) continue;
    // File systems such as btrfs show a device number of their own: their source names the
    // device.
    const size_t dash = line.find(" - ");
    if (dash != std::string::npos) {
      std::istringstream tail(line.substr(dash + 3));
      std::string type, source;
      struct stat st;
      if (tail >> type >> source && source.rfind("/dev/", 0) == 0 &&
          stat(DecodeOctal(source).c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        device = st.st_rdev;
      }
    }
    for (const auto& [candidate, name] : devices) {
      if (candidate == device) facts.mounts.push_back({name, DecodeOctal(mount_point)});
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

void ReadBlockDeviceFacts(const std::string& path, const struct stat& st,
                          const IdentitySources& sources, DriveFacts& facts) {
  std::error_code error;
  const fs::path dir =
      fs::canonical(fs::path(sources.sys) / "dev" / "block" / DevNumberText(st.st_rdev), error);
  if (error) return;
  const bool partition = fs::exists(dir / "partition", error);
  const fs::path disk_dir = partition ? dir.parent_path() : dir;
  facts.kernel_name = dir.filename().string();
  const std::string disk_name = disk_dir.filename().string();

  uint64_t value = 0;
  if (ReadNumber(dir / "size", value)) facts.size_bytes = value * 512;
  if (ReadNumber(disk_dir / "queue" / "logical_block_size", value)) {
    facts.logical_sector_bytes = static_cast<uint32_t>(value);
  }
  if (ReadNumber(disk_dir / "queue" / "physical_block_size", value)) {
    facts.physical_sector_bytes = static_cast<uint32_t>(value);
  }
  if (ReadNumber(disk_dir / "queue" / "rotational", value)) facts.rotational = value != 0;
  if (facts.sector_bytes == 0) facts.sector_bytes = facts.logical_sector_bytes;

  dev_t disk_device = st.st_rdev;
  if (partition) ParseDevNumber(ReadAttribute(disk_dir / "dev"), disk_device);
  const auto udev = ReadUdev(sources, disk_device);
  facts.model = EncodedProperty(udev, "ID_MODEL");
  if (facts.model.empty()) facts.model = ReadAttribute(disk_dir / "device" / "model");
  if (facts.model.empty()) facts.model = ReadAttribute(disk_dir / "device" / "name");  // MMC
  facts.serial = Property(udev, "ID_SERIAL_SHORT");
  if (facts.serial.empty()) facts.serial = ReadAttribute(disk_dir / "device" / "serial");
  if (facts.serial.empty()) facts.serial = ReadAttribute(disk_dir / "serial");  // virtio
  if (facts.serial.empty()) facts.serial = SerialFromVpd80(disk_dir / "device" / "vpd_pg80");
  facts.transport = TransportOf(disk_name, disk_dir.string());
  if (facts.transport == "sata" && Property(udev, "ID_ATA_SATA").empty() && !udev.empty()) {
    facts.transport = "ata";  // udev knows the bus and it is parallel ATA
  }
  facts.backing_file = ReadAttribute(disk_dir / "loop" / "backing_file");

  const std::vector<KernelPartition> kernel_partitions =
      partition ? std::vector<KernelPartition>() : KernelPartitions(dir);
  if (!facts.accessible ||
      !ProbeContentBounded(path, 0, false, facts, kernel_partitions)) {
    UdevContent(sources, st.st_rdev, kernel_partitions, facts);
  }

  std::vector<std::pair<dev_t, std::string>> devices = {{st.st_rdev,
                                                         sources.dev + "/" + facts.kernel_name}};
  facts.holders = Holders(dir);
  for (const KernelPartition& kernel : kernel_partitions) {
    devices.push_back({kernel.device, sources.dev + "/" + kernel.name});
    for (const std::string& holder : Holders(dir / kernel.name)) facts.holders.push_back(holder);
  }
  FindMounts(sources, devices, facts);
  FindSwaps(sources, devices, false, 0, 0, facts);
  ReadInUseFacts(facts, sources);
}

void ReadImageFacts(const std::string& path, const struct stat& st,
                    const IdentitySources& sources, DriveFacts& facts) {
  facts.kind = DriveKind::kImageFile;
  facts.transport = "image file";
  facts.size_bytes = static_cast<uint64_t>(st.st_size);
  if (facts.sector_bytes == 0) facts.sector_bytes = 512;
  facts.logical_sector_bytes = facts.sector_bytes;
  if (facts.accessible) ProbeContentBounded(path, facts.sector_bytes, true, facts, {});
  FindSwaps(sources, {}, true, st.st_dev, st.st_ino, facts);
  ReadInUseFacts(facts, sources);
}

}  // namespace

std::string NoAccessReason(int error, bool running_as_root) {
  std::string reason = std::strerror(error);
  if ((error == EACCES || error == EPERM) && !running_as_root) reason += ", run zeb as root";
  return reason;
}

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
  facts.write_refusals = picture.InUse(place);
  facts.backs = picture.LoopsOn(place);
  // Where the locks of a write would be taken: the image itself, or the file behind a loop
  // device.
  std::string locked = place.block_device ? "" : facts.path;
  if (place.block_device) {
    const BlockNode* node = picture.Block(place.device);
    if (node != nullptr && node->whole != 0) node = picture.Block(node->whole);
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

DriveFacts ReadDriveFacts(const std::string& path, uint32_t sector_bytes, int open_errno,
                          const IdentitySources& sources) {
  DriveFacts facts = NamedDriveFacts(path, sector_bytes, open_errno);
  ReadSystemFacts(facts, sources);
  return facts;
}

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
