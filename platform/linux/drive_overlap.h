// Whether two drives of one table reach the same storage: one file or device under two names
// (links, by-id paths), a partition and its disk, a loop device and the file or device it
// stands on, two loop devices over one file. zeb would otherwise copy a drive onto itself, or
// compare it with itself and find no difference.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/block_drive.h"

namespace zeb {

// Nothing when `a` and `b` are apart; otherwise why they are not: "" for the same file or
// device, else a reason in parentheses ("(a partition and its disk)").
std::optional<std::string> OverlapOf(const DriveIdentity& a, const DriveIdentity& b);

}  // namespace zeb
