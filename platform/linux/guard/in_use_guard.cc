/*
 * Turns what the storage picture finds in use on a drive into a write status, and limits how often
 * a drive that stays refused has the picture read again.
 */
#include "platform/linux/guard/in_use_guard.h"

#include "platform/linux/base/disk_status.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

std::vector<std::string> InUseRefusals(const std::string& path, const IdentitySources& sources) {
  const StoragePicture picture = StoragePicture::Read(sources);
  StoragePlace place;
  // A path without a place gives no reasons, which GuardInUse turns into kStatusOk.
  if (!picture.PlaceOfPath(path, place)) return {};
  return picture.InUse(place);
}

uint8_t GuardInUse(const std::string& path, std::string& reason, const IdentitySources& sources) {
  reason.clear();
  for (const std::string& line : InUseRefusals(path, sources)) {
    reason += (reason.empty() ? "" : "; ") + line;
  }
  return reason.empty() ? kStatusOk : kStatusWriteProtected;
}

uint8_t InUseCheck::Check(const std::string& path) {
  const auto now = std::chrono::steady_clock::now();
  if (refusals_ >= kFreshRefusals && now - refused_at_ < std::chrono::seconds(1)) {
    return kStatusWriteProtected;
  }
  const uint8_t status = GuardInUse(path, reason_);
  // A refusal answered from memory returns above and leaves refused_at_ alone, so the second runs
  // from the last real reading, whose text is still in reason_.
  refusals_ = status == kStatusOk ? 0 : refusals_ + 1;
  refused_at_ = now;
  return status;
}

}  // namespace zeb
