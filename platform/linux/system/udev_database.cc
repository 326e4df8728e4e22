/*
 * Reads udev's record of a block device into a map and looks values up in it. Callers read once
 * with ReadUdev, then ask by name; an absent record and an absent property both end as an empty
 * string.
 */
#include "platform/linux/system/udev_database.h"

#include <cctype>
#include <fstream>

#include "platform/linux/system/sysfs_block.h"
#include "platform/linux/system/sysfs_disk.h"

namespace zeb {

UdevProperties ReadUdev(const std::string& udev_data, dev_t device) {
  UdevProperties properties;
  std::ifstream in(udev_data + "/b" + DevNumberText(device));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("E:", 0) != 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Split at the first '=': "E:ID_MODEL=A=B" has it at 10, so the name is 8 characters from 2
    // and the value is A=B.
    properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
  }
  return properties;
}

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

std::string Property(const UdevProperties& properties, const std::string& name) {
  auto found = properties.find(name);
  return found == properties.end() ? "" : found->second;
}

std::string EncodedProperty(const UdevProperties& properties, const std::string& name) {
  std::string encoded = Property(properties, name + "_ENC");
  // Decoding can bring back padding blanks, hence the trim after it.
  if (!encoded.empty()) return Trim(DecodeUdev(encoded));
  return Property(properties, name);
}

}  // namespace zeb
