/*
 * Reads short sysfs text attributes that say who the machine is and which firmware revision and
 * world wide name a block device has. Both readers go through Attribute, which turns a missing,
 * unreadable or blank file into an empty string, so neither reports an error.
 */
#include "platform/linux/system/machine_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/system/sysfs_block.h"

namespace zeb {
namespace {

std::string Attribute(const std::string& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) {
    text.pop_back();
  }
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// An attribute that is present but blank counts as missing, so the next name is tried.
std::string FirstAttribute(const std::string& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = Attribute(folder + "/" + name);
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace

MachineIdentity ReadMachineIdentity(const std::string& dmi) {
  MachineIdentity machine;
  char host[256] = {};
  // The zeroed last byte ends the string even when gethostname fills all the rest.
  if (::gethostname(host, sizeof host - 1) == 0) machine.host = host;
  machine.vendor = Attribute(dmi + "/sys_vendor");
  machine.product = Attribute(dmi + "/product_name");
  machine.serial = Attribute(dmi + "/product_serial");
  return machine;
}

DiskExtras ReadDiskExtras(const std::string& path, const std::string& sys) {
  DiskExtras extras;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return extras;
  const std::string folder = sys + "/dev/block/" + DevNumberText(st.st_rdev);
  extras.firmware = FirstAttribute(folder + "/device", {"firmware_rev", "rev"});
  extras.wwn = FirstAttribute(folder, {"wwid", "device/wwid"});
  return extras;
}

}  // namespace zeb
