#include "platform/linux/system/mount_table.h"

#include <fstream>
#include <sstream>

#include "platform/linux/system/sysfs_block.h"

namespace zeb {

namespace {

// The super options, split at the commas that separate them (a comma inside a path comes as
// \054 and is decoded only after the split).
std::vector<std::string> SplitOptions(const std::string& options) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(options);
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

// overlayfs lists its lower layers in one option, separated by ':'; a ':' inside a path is
// written "\:".
std::vector<std::string> SplitLayers(const std::string& value) {
  std::vector<std::string> layers;
  std::string layer;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      layer += value[++i];
    } else if (value[i] == ':') {
      // "::" stands before the data-only layers; an empty name is no layer.
      if (!layer.empty()) layers.push_back(layer);
      layer.clear();
    } else {
      layer += value[i];
    }
  }
  if (!layer.empty()) layers.push_back(layer);
  return layers;
}

void ReadOverlayLayers(const std::string& options, MountEntry& entry) {
  for (const std::string& option : SplitOptions(options)) {
    const size_t equals = option.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = option.substr(0, equals);
    const std::string value = DecodeOctal(option.substr(equals + 1));
    if (name == "upperdir") {
      entry.upper = value;
    } else if (name == "lowerdir") {
      for (const std::string& layer : SplitLayers(value)) entry.lowers.push_back(layer);
    } else if (name == "lowerdir+" || name == "datadir+") {
      // Layers added one by one (fsconfig) are listed one option each, unsplit.
      entry.lowers.push_back(value);
    }
  }
}

}  // namespace

std::string DecodeOctal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseMountLine(const std::string& line, MountEntry& entry) {
  std::istringstream fields(line);
  std::string id, parent, number, root, mount_point;
  if (!(fields >> id >> parent >> number >> root >> mount_point)) return false;
  if (!ParseDevNumber(number, entry.device)) return false;
  entry.mount_point = DecodeOctal(mount_point);
  const size_t dash = line.find(" - ");
  if (dash == std::string::npos) return false;
  std::istringstream tail(line.substr(dash + 3));
  std::string type, source, options;
  if (!(tail >> type >> source)) return false;
  tail >> options;
  entry.fs_type = DecodeOctal(type);
  entry.source = DecodeOctal(source);
  if (entry.fs_type == "overlay") ReadOverlayLayers(options, entry);
  return true;
}

std::vector<MountEntry> ReadMountTable(const std::string& mountinfo) {
  std::vector<MountEntry> table;
  std::ifstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    if (ParseMountLine(line, entry)) table.push_back(entry);
  }
  return table;
}

}  // namespace zeb
