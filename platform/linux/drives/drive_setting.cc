/*
 * Splits the value of ZEB_DRIVES at semicolons and turns each piece into an entry, without looking
 * at any drive or file. The first fault ends the parse with an error that names the entry by its
 * position and text. OpenListedDrives checks that error before it uses the entries, and names
 * entries with DescribeEntry in its own errors too.
 */
#include "platform/linux/drives/drive_setting.h"

#include <charconv>

namespace zeb {

namespace {

constexpr std::string_view kSimPrefix = "sim:";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// name=value with a lower-case name: the form of an option.
bool LooksLikeOption(std::string_view text) {
  size_t equals = text.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (char c : text.substr(0, equals)) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  return "(\"" + std::string(text) + "\")";
}

}  // namespace

std::string DescribeEntry(const DriveSettingEntry& entry) {
  return "ZEB_DRIVES entry " + std::to_string(entry.position) + " " + Quoted(entry.written);
}

DriveSetting ParseDriveSetting(std::string_view value) {
  DriveSetting setting;
  int position = 0;
  size_t start = 0;
  // A start equal to the size is still a valid, empty piece, as after a trailing ";"; the last
  // piece sets start to size + 1 and ends the loop.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = Trim(value.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    // Empty pieces are not counted: in ";;/dev/sdb" the device is entry 1.
    ++position;
    DriveSettingEntry entry;
    entry.position = position;
    entry.written = std::string(item);
    std::string where = DescribeEntry(entry);
    if (item.starts_with(kSimPrefix)) {
      entry.simulated = true;
      // The SPEC is kept as written, commas included, but it cannot hold a ";" because the value
      // is split there first.
      entry.text = std::string(item.substr(kSimPrefix.size()));
      if (entry.text.empty()) {
        setting.error = where + ": a simulated drive needs a SPEC after \"sim:\"";
        return setting;
      }
    } else {
      // Only the last comma is looked at, so "/a,ss=512,ss=4096" names the path "/a,ss=512".
      size_t comma = item.rfind(',');
      std::string_view path = item;
      if (comma != std::string_view::npos && LooksLikeOption(Trim(item.substr(comma + 1)))) {
        std::string_view option = Trim(item.substr(comma + 1));
        path = Trim(item.substr(0, comma));
        if (!option.starts_with("ss=")) {
          setting.error = where + ": unknown option \"" + std::string(option) +
                          "\" (only ss=512, 1024, 2048 or 4096)";
          return setting;
        }
        std::string_view digits = option.substr(3);
        uint32_t bytes = 0;
        auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
        // Checking rest refuses trailing text such as "512x"; an empty number or one too large for
        // 32 bits sets error.
        if (error != std::errc() || rest != digits.data() + digits.size() || !IsSectorSize(bytes)) {
          setting.error = where + ": sector size must be 512, 1024, 2048 or 4096";
          return setting;
        }
        entry.sector_size_bytes = bytes;
      }
      if (path.empty()) {
        setting.error = where + ": no path before the option";
        return setting;
      }
      entry.text = std::string(path);
    }
    // Tested before the entry is added, so exactly kMaxBiosDrives entries are accepted.
    if (setting.entries.size() == kMaxBiosDrives) {
      setting.error = "ZEB_DRIVES names more than " + std::to_string(kMaxBiosDrives) +
                      " drives, the number of BIOS units 80h-FFh";
      return setting;
    }
    setting.entries.push_back(std::move(entry));
  }
  if (setting.entries.empty()) {
    setting.error =
        "ZEB_DRIVES names no drive; unset it to use the machine's disks, or list drives "
        "separated by \";\"";
  }
  return setting;
}

}  // namespace zeb
