// The value of ZEB_DRIVES: the drive table, entry by entry.
//
//   ZEB_DRIVES = ENTRY { ";" ENTRY }
//   ENTRY      = "sim:" SPEC          a simulated drive in zeb-sim's SPEC notation
//              | PATH [ ",ss=" N ]    a block device or image file; N (512, 1024, 2048, 4096) is
//                                     the sector size it stands for
//
// Blanks and tabs around an entry are dropped, and empty entries (";;", a trailing ";") are
// skipped. The last comma of a path starts an option only when the text after it has the form
// name=value; other commas belong to the path. A value that names no drive at all, an unknown
// option, a bad sector size and more entries than BIOS units are errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"

namespace zeb {

struct DriveSettingEntry {
  bool simulated = false;
  std::string text;                // the SPEC, or the path
  uint32_t sector_size_bytes = 0;  // ss=N; 0 for the drive's own
  int position = 0;                // 1 for the first entry of the value
  std::string written;             // the entry as it stands in the value, blanks dropped
};

struct DriveSetting {
  std::vector<DriveSettingEntry> entries;
  std::string error;  // one line; entries are meaningless when it is set
};

DriveSetting ParseDriveSetting(std::string_view value);

// How an error names an entry: `ZEB_DRIVES entry 2 ("/dev/sdb")`.
std::string DescribeEntry(const DriveSettingEntry& entry);

}  // namespace zeb
