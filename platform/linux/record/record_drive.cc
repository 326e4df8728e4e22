/*
 * Builds the record of one drive from the facts the caller holds, then fills the gaps from sysfs.
 * The kernel's name is settled first, from the facts or from the numbers of the device node,
 * because the sysfs paths of the WWN, model and serial are built from it. Without a usable name
 * the drive goes back with what the caller gave. Text is escaped only on its way into the record;
 * paths use the raw name.
 */
#include "platform/linux/record/record_drive.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/base/display_text.h"

namespace zeb {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::string text;
  // Only the first line counts, without its trailing blanks: "WD-123  " becomes "WD-123". A
  // missing or blank file gives "".
  std::getline(in, text);
  const size_t end = text.find_last_not_of(" \t\r");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The kernel's name of a block device node, from /sys/dev/block/MAJOR:MINOR; "" for others.
std::string KernelNameOf(const std::string& path, const std::string& sysfs_dev_block) {
  struct stat st;
  // stat follows links, so a by-id link is judged by the device it points to.
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  std::error_code error;
  // The MAJOR:MINOR entry is a link into the device tree, so the last part of its resolved path is
  // the name. The error_code overload turns a missing entry into "" where the other one would
  // throw.
  const std::filesystem::path dir =
      std::filesystem::canonical(sysfs_dev_block + "/" + std::to_string(major(st.st_rdev)) + ":" +
                                     std::to_string(minor(st.st_rdev)),
                                 error);
  return error ? "" : dir.filename().string();
}

}  // namespace

std::string WwnOf(const std::string& wwid_text) {
  const size_t begin = wwid_text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = wwid_text.find_last_not_of(" \t\r\n");
  const std::string id = wwid_text.substr(begin, end - begin + 1);
  // A prefix alone is no identifier: "naa." gives "", while "naa.5" is returned whole, prefix
  // included.
  for (const char* kind : {"naa.", "eui.", "0x"}) {
    if (id.rfind(kind, 0) == 0 && id.size() > std::string(kind).size()) return id;
  }
  return "";
}

RecordDrive RecordDriveOf(const std::string& given_name, const DriveFacts* facts,
                          uint64_t size_bytes, uint32_t sector_bytes, const std::string& sys) {
  RecordDrive drive;
  drive.path = EscapeForDisplay(given_name);
  drive.size_bytes = size_bytes;
  drive.sector_bytes = sector_bytes;
  std::string kernel_name;
  if (facts != nullptr) {
    drive.model = EscapeForDisplay(facts->model);
    drive.serial = EscapeForDisplay(facts->serial);
    kernel_name = facts->kernel_name;
  }
  // The facts of the system are read only where the drive lines are shown: the name is asked
  // of sysfs then.
  if (kernel_name.empty() && (facts == nullptr || facts->kind == DriveKind::kBlockDevice)) {
    kernel_name = KernelNameOf(given_name, sys + "/dev/block");
  }
  // Only names without a slash are looked up: a kernel name never has one.
  if (kernel_name.empty() || kernel_name.find('/') != std::string::npos || kernel_name == "." ||
      kernel_name == "..") {
    return drive;
  }
  drive.kernel_name = EscapeForDisplay(kernel_name);
  const std::string dir = sys + "/class/block/" + kernel_name;
  std::string wwn = WwnOf(ReadSmallFile(dir + "/wwid"));
  // An identifier of another kind in the first file counts as none, so the second file is still
  // tried.
  if (wwn.empty()) wwn = WwnOf(ReadSmallFile(dir + "/device/wwid"));
  drive.wwn = EscapeForDisplay(wwn);
  if (drive.model.empty()) drive.model = EscapeForDisplay(ReadSmallFile(dir + "/device/model"));
  if (drive.serial.empty()) {
    drive.serial = EscapeForDisplay(ReadSmallFile(dir + "/device/serial"));
  }
  return drive;
}

}  // namespace zeb
