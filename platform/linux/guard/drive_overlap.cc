#include "platform/linux/guard/drive_overlap.h"

#include <algorithm>

namespace zeb {

namespace {

// The storage a drive stands on directly, and where a partition lies.
struct Place {
  StoragePlace storage;
  dev_t whole_device = 0;
};

// The same device or file, or a partition and its disk: the reason's text, or nothing.
std::optional<std::string> Meet(const Place& a, const Place& b) {
  if (a.storage == b.storage) return "";
  if (!a.storage.block_device || !b.storage.block_device) return std::nullopt;
  if ((a.whole_device != 0 && a.whole_device == b.storage.device) ||
      (b.whole_device != 0 && b.whole_device == a.storage.device)) {
    return "(a partition and its disk)";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> OverlapOf(const DriveIdentity& a, const DriveIdentity& b) {
  const Place own_a{a.own, a.whole_device}, own_b{b.own, b.whole_device};
  if (std::optional<std::string> met = Meet(own_a, own_b)) return met;
  // Two partitions of one disk are apart, also where the disk is a loop device.
  if (a.whole_device != 0 && a.whole_device == b.whole_device) return std::nullopt;
  // A loop device's backing may be a partition or a disk itself: it is met like a drive.
  Place backing_a{a.backing, a.backing_whole_device}, backing_b{b.backing, b.backing_whole_device};
  if ((a.backed && Meet(backing_a, own_b)) || (b.backed && Meet(own_a, backing_b))) {
    return "(a loop device and what it stands on)";
  }
  if (a.backed && b.backed && Meet(backing_a, backing_b)) return "(two loop devices over one file)";
  // Deeper down: a loop device over a loop device over the other drive, or over what the other
  // one stands on.
  const auto reaches = [](const DriveIdentity& x, const StoragePlace& place) {
    return std::find(x.deeper.begin(), x.deeper.end(), place) != x.deeper.end();
  };
  if (reaches(a, b.own) || reaches(b, a.own)) return "(a loop device and what it stands on)";
  if (a.backed && b.backed && (reaches(a, b.backing) || reaches(b, a.backing))) {
    return "(two loop devices over one file)";
  }
  return std::nullopt;
}

std::optional<DriveOverlaps::Found> DriveOverlaps::Add(const DriveIdentity& identity) {
  for (size_t i = 0; i < seen_.size(); ++i) {
    if (std::optional<std::string> why = OverlapOf(seen_[i], identity)) return Found{i, *why};
  }
  seen_.push_back(identity);
  return std::nullopt;
}

}  // namespace zeb
