// Whether two drives of one table reach the same storage, from their identities: one file or
// device, a partition and its disk, a loop device and what it stands on at any depth, two loop
// devices over one file; two partitions of one disk stay apart.
#include "platform/linux/guard/drive_overlap.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace zeb {
namespace {

StoragePlace File(ino_t inode) {
  return StoragePlace{false, makedev(8, 1), inode};
}
StoragePlace Device(unsigned minor_number) {
  return StoragePlace{true, makedev(7, minor_number), 0};
}

DriveIdentity Image(ino_t inode) {
  DriveIdentity identity;
  identity.own = File(inode);
  return identity;
}

// A loop device over `backing`, with what that stands on in turn.
DriveIdentity Loop(unsigned minor_number, const StoragePlace& backing,
                   std::vector<StoragePlace> deeper = {}) {
  DriveIdentity identity;
  identity.own = Device(minor_number);
  identity.backed = true;
  identity.backing = backing;
  identity.deeper = std::move(deeper);
  return identity;
}

TEST(DriveOverlapTest, LoopDevicesAtAnyDepth) {
  const DriveIdentity image = Image(12);
  const DriveIdentity outer = Loop(1, File(12));
  const DriveIdentity inner = Loop(2, Device(1), {File(12)});
  const DriveIdentity beside = Loop(3, File(12));
  const DriveIdentity elsewhere = Loop(4, File(99));
  DriveIdentity partition_a = Loop(5, File(12));
  partition_a.own = Device(6);
  partition_a.whole_device = makedev(7, 5);
  DriveIdentity partition_b = partition_a;
  partition_b.own = Device(7);
  struct Case {
    const char* what;
    const DriveIdentity& a;
    const DriveIdentity& b;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"the image twice", image, image, ""},
      {"the image and its loop device", image, outer, "(a loop device and what it stands on)"},
      {"the image and a loop device over its loop device", image, inner,
       "(a loop device and what it stands on)"},
      {"a loop device over the other", inner, outer, "(a loop device and what it stands on)"},
      {"a loop device beside one under the other", beside, inner,
       "(two loop devices over one file)"},
      {"another file", image, elsewhere, std::nullopt},
      {"a loop device over another file", inner, elsewhere, std::nullopt},
      {"two partitions of one loop device", partition_a, partition_b, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OverlapOf(c.a, c.b), c.why);
    EXPECT_EQ(OverlapOf(c.b, c.a), c.why);
  }
}

}  // namespace
}  // namespace zeb
