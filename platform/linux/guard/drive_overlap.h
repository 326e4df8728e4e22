// Whether two drives of one table reach the same storage: one file or device under two names
// (links, by-id paths), a partition and its disk, a loop device and the file or device it
// stands on, two loop devices over one file. zeb would otherwise copy a drive onto itself, or
// compare it with itself and find no difference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system/storage_place.h"

namespace zeb {

// Nothing when `a` and `b` are apart; otherwise why they are not: "" for the same file or
// device, else a reason in parentheses ("(a partition and its disk)").
std::optional<std::string> OverlapOf(const DriveIdentity& a, const DriveIdentity& b);

// The drives of one table, taken one after the other.
class DriveOverlaps {
 public:
  struct Found {
    size_t earlier;   // which drive added before, counted from 0
    std::string why;  // as OverlapOf gives it
  };
  // The first earlier drive that `identity` overlaps; nothing when it is apart from all of them,
  // and it is then added.
  std::optional<Found> Add(const DriveIdentity& identity);

 private:
  std::vector<DriveIdentity> seen_;
};

}  // namespace zeb
