/*
 * Finds the machine's whole disks by their names in a sysfs directory, puts them in a fixed order
 * and opens each into a drive table. DiskKind is both the filter for the listing and the first
 * sort key. OpenMachineDisks checks the count before it opens a disk, then opens in sorted order,
 * so the table follows the order of the names. The disks that could be opened are compared with
 * each other on one storage picture, and a single overlap gives up the whole table.
 */
#include "platform/linux/drives/machine_disks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/linux/disk/block_drive.h"
#include "platform/linux/drives/drive_setting.h"
#include "platform/linux/guard/drive_overlap.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

namespace {

// Empty text is false, so a bare "sd" or "mmcblk" is no disk. The cast keeps a byte above 7Fh from
// reaching `is` as a negative number.
bool AllOf(std::string_view text, int (*is)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [is](char c) {
    return is(static_cast<unsigned char>(c)) != 0;
  });
}

int IsLower(int c) {
  return c >= 'a' && c <= 'z';
}
int IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// The kind's place in the table, or -1 for a name that is not a whole disk.
int DiskKind(std::string_view name) {
  // sda and sdaa pass; sda1 fails on its digit, which is how partitions are left out.
  if (name.starts_with("sd") && AllOf(name.substr(2), IsLower)) return 0;
  if (name.starts_with("nvme")) {
    // For nvme0n1 the rest is "0n1", split at its first n into "0" and "1". nvme0n1p2 leaves "1p2"
    // behind the n, and nvme0c1n1 leaves "0c1" before it, so both give -1.
    std::string_view rest = name.substr(4);
    size_t n = rest.find('n');
    if (n != std::string_view::npos && AllOf(rest.substr(0, n), IsDigit) &&
        AllOf(rest.substr(n + 1), IsDigit)) {
      return 1;
    }
    return -1;
  }
  if (name.starts_with("vd") && AllOf(name.substr(2), IsLower)) return 2;
  if (name.starts_with("mmcblk") && AllOf(name.substr(6), IsDigit)) return 3;
  return -1;
}

// Splits at the boundaries between letters and digits.
std::vector<std::string_view> Runs(std::string_view name) {
  std::vector<std::string_view> runs;
  size_t start = 0;
  // `i` goes one past the last character so that the last run is closed too; the size test stands
  // first and keeps name[i] in range. nvme10n1 gives nvme, 10, n, 1.
  for (size_t i = 1; i <= name.size(); ++i) {
    if (i == name.size() || (IsDigit(name[i]) != 0) != (IsDigit(name[i - 1]) != 0)) {
      runs.push_back(name.substr(start, i - start));
      start = i;
    }
  }
  return runs;
}

// Digit runs by value, letter runs as the kernel counts names: shorter first (sdz < sdaa).
int CompareRun(std::string_view a, std::string_view b) {
  // Runs are never empty, so a[0] exists. Without leading zeros the longer digit run is the larger
  // number (2 before 10), and no conversion can overflow. The last digit stays, so that 0 is still
  // a run.
  if (IsDigit(a[0]) && IsDigit(b[0])) {
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A missing or unreadable attribute fails the read and counts as not hidden.
bool Hidden(const std::filesystem::path& entry) {
  std::ifstream hidden(entry / "hidden");
  int value = 0;
  return hidden >> value && value != 0;
}

}  // namespace

bool DiskNameBefore(std::string_view a, std::string_view b) {
  int kind_a = DiskKind(a), kind_b = DiskKind(b);
  if (kind_a != kind_b) return kind_a < kind_b;
  std::vector<std::string_view> runs_a = Runs(a), runs_b = Runs(b);
  for (size_t i = 0; i < runs_a.size() && i < runs_b.size(); ++i) {
    int order = CompareRun(runs_a[i], runs_b[i]);
    if (order != 0) return order < 0;
  }
  if (runs_a.size() != runs_b.size()) return runs_a.size() < runs_b.size();
  // Runs can be equal by value while the names differ, as in nvme1n1 and nvme01n1; the plain
  // comparison keeps different names from tying.
  return a < b;
}

std::vector<std::string> ListWholeDisks(const std::string& sys_block_dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(sys_block_dir, error)) {
    std::string name = entry.path().filename().string();
    if (DiskKind(name) < 0 || Hidden(entry.path())) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return DiskNameBefore(a, b); });
  return names;
}

HostDriveTable OpenMachineDisks(const std::string& sys_block_dir, const std::string& dev_dir,
                                unsigned queue_depth) {
  HostDriveTable table;
  std::vector<std::string> names = ListWholeDisks(sys_block_dir);
  if (names.size() > kMaxBiosDrives) {
    table.error = "the machine has " + std::to_string(names.size()) + " disks, more than the " +
                  std::to_string(kMaxBiosDrives) +
                  " BIOS units 80h-FFh; name the disks to use in ZEB_DRIVES";
    return table;
  }
  DriveOverlaps overlaps;
  const StoragePicture picture = StoragePicture::Read();
  std::vector<std::string> seen_paths;
  for (const std::string& name : names) {
    std::string path = dev_dir + "/" + name;
    BlockDriveOpen opened = OpenBlockDrive(path, 0, queue_depth);
    std::optional<DriveIdentity> place;
    // A disk without access is not compared: `place` stays empty, but the disk still gets its row
    // in the table.
    if (opened.accessible) {
      // The kernel lists each disk once; should two names still reach one device, a Copy
      // between them would write its own source.
      place = picture.StorageIdentity(opened.identity, path);
      // `earlier` counts only the drives added to `overlaps`, and seen_paths grows in the same
      // cases. If sda cannot be opened and sdb and sdc are one device, `earlier` is 0 and
      // seen_paths[0] is sdb.
      if (std::optional<DriveOverlaps::Found> found = overlaps.Add(*place)) {
        HostDriveTable refused;
        refused.error = "the disks " + seen_paths[found->earlier] + " and " + path +
                        " are the same drive" + (found->why.empty() ? "" : " " + found->why) +
                        "; name the disks to use in ZEB_DRIVES";
        return refused;
      }
      seen_paths.push_back(path);
    }
    table.drives.push_back(HostDriveOf(path, std::move(opened), place ? &*place : nullptr));
  }
  return table;
}

}  // namespace zeb
