// The decision "may this drive be written", taken from a fresh picture of the machine's storage
// (storage_picture.h) when a drive is first opened for writing: refused (03h) while anything in
// use stands on it or on any part of it, at any depth: a mounted file system, a swap area, a
// holder, a loop device that has something in use on it, a file system mounted straight from
// the image, the image under another name through an overlay. An image file is also refused
// while any loop device stands on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/system/storage_sources.h"

namespace zeb {

// Why the drive at `path` may not be written, one line each; empty when it may.
std::vector<std::string> InUseRefusals(const std::string& path,
                                       const IdentitySources& sources = IdentitySources());

// 00h, or 03h with the reasons joined by "; " in `reason`.
uint8_t GuardInUse(const std::string& path, std::string& reason,
                   const IdentitySources& sources = IdentitySources());

// GuardInUse for one drive's write opens: reading the picture takes a few milliseconds, and a
// drive whose writes are refused is asked again at every block. After kFreshRefusals refusals in
// a row, a refusal stands for a second before the picture is read again. Only refusals are
// kept: a write that may go on is always decided on a fresh picture.
class InUseCheck {
 public:
  static constexpr unsigned kFreshRefusals = 8;
  uint8_t Check(const std::string& path);
  const std::string& Reason() const { return reason_; }

 private:
  unsigned refusals_ = 0;  // in a row
  std::chrono::steady_clock::time_point refused_at_;
  std::string reason_;
};

}  // namespace zeb
