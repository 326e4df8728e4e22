/*
 * Reduces a stat result to storage numbers and compares them without paths.
 */
#include "platform/linux/system/storage_place.h"

namespace zeb {

StoragePlace PlaceOf(const struct stat& st) {
  StoragePlace place;
  place.block_device = S_ISBLK(st.st_mode);
  place.device = place.block_device ? st.st_rdev : st.st_dev;
  // Zeroed for devices, so two nodes of one device compare equal.
  place.inode = place.block_device ? 0 : st.st_ino;
  return place;
}

bool operator==(const StoragePlace& a, const StoragePlace& b) {
  return a.block_device == b.block_device && a.device == b.device && a.inode == b.inode;
}

}  // namespace zeb
