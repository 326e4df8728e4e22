#include "platform/linux/record/record_drive.h"

#include <fstream>
#include <iterator>

#include "platform/linux/base/display_text.h"

namespace zeb {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

std::string WwnOf(const std::string& wwid_text) {
  const size_t begin = wwid_text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = wwid_text.find_last_not_of(" \t\r\n");
  const std::string id = wwid_text.substr(begin, end - begin + 1);
  for (const char* kind : {"naa.", "eui.", "0x"}) {
    if (id.rfind(kind, 0) == 0 && id.size() > std::string(kind).size()) return id;
  }
  return "";
}

RecordDrive RecordDriveOf(const std::string& given_name, const DriveFacts* facts,
                          uint64_t size_bytes, uint32_t sector_bytes,
                          const std::string& sysfs_block) {
  RecordDrive drive;
  drive.path = EscapeForDisplay(given_name);
  drive.size_bytes = size_bytes;
  drive.sector_bytes = sector_bytes;
  if (facts == nullptr) return drive;
  drive.model = EscapeForDisplay(facts->model);
  drive.serial = EscapeForDisplay(facts->serial);
  // Only names without a slash are looked up: a kernel name never has one.
  if (!facts->kernel_name.empty() && facts->kernel_name.find('/') == std::string::npos &&
      facts->kernel_name != "." && facts->kernel_name != "..") {
    drive.kernel_name = EscapeForDisplay(facts->kernel_name);
    const std::string dir = sysfs_block + "/" + facts->kernel_name;
    std::string wwn = WwnOf(ReadSmallFile(dir + "/wwid"));
    if (wwn.empty()) wwn = WwnOf(ReadSmallFile(dir + "/device/wwid"));
    drive.wwn = EscapeForDisplay(wwn);
  }
  return drive;
}

}  // namespace zeb
