#include "platform/linux/guard/in_use_guard.h"

#include "platform/linux/base/disk_status.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

std::vector<std::string> InUseRefusals(const std::string& path, const IdentitySources& sources) {
  const StoragePicture picture = StoragePicture::Read(sources);
  StoragePlace place;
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

}  // namespace zeb
