// Where the facts of the machine's storage are read; tests point them at trees of their own.
#pragma once

#include <string>

namespace zeb {

struct IdentitySources {
  std::string sys = "/sys";
  std::string udev_data = "/run/udev/data";
  std::string mountinfo = "/proc/self/mountinfo";
  std::string swaps = "/proc/swaps";
  std::string dev = "/dev";
};

}  // namespace zeb
