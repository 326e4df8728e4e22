// Request merging turned off for a run and put back: on a stand-in for the queue's sysfs file.
#include "platform/linux/disk/request_merging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::TempDir;

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller's next step. An existing file is emptied first and a missing one is created.
void Put(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The value without its line end (a regular file is overwritten in place, not replaced as a
// sysfs file is).
std::string Get(const std::string& path) {
  std::string value;
  // Extraction stops at white space, so "2\n" gives "2". A file that cannot be opened gives an
  // empty string, which no expectation here accepts.
  std::ifstream(path) >> value;
  return value;
}

TEST(RequestMergingTest, OffForTheRunAndPutBackOnce) {
  // Two starting values show that the value read at the start is put back, not a fixed one.
  for (const std::string before : {"0", "1"}) {
    TempDir dir;
    const std::string file = dir / "nomerges";
    Put(file, before + "\n");
    RequestMerging merging = StopRequestMerging(file);
    EXPECT_TRUE(merging.Stopped());
    EXPECT_EQ(Get(file), "2");
    RequestMerging moved = std::move(merging);
    merging.Restore();  // moved from: holds nothing
    EXPECT_EQ(Get(file), "2");
    moved.Restore();
    EXPECT_EQ(Get(file), before);
    // The file again holds what the run itself had written, so comparing the value alone could not
    // stop a second restore. The object must remember that it has already put the value back.
    Put(file, "2");
    moved.Restore();  // once only
    EXPECT_EQ(Get(file), "2");
  }
}

TEST(RequestMergingTest, TheDestructorPutsItBack) {
  TempDir dir;
  const std::string file = dir / "nomerges";
  Put(file, "0\n");
  { RequestMerging merging = StopRequestMerging(file); }
  EXPECT_EQ(Get(file), "0");
}

TEST(RequestMergingTest, OffAlreadyIsLeftSo) {
  TempDir dir;
  const std::string file = dir / "nomerges";
  // Nothing has to change here, yet the merging counts as stopped, and the end of the scope must
  // leave the "2" in place.
  Put(file, "2\n");
  {
    RequestMerging merging = StopRequestMerging(file);
    EXPECT_TRUE(merging.Stopped());
  }
  EXPECT_EQ(Get(file), "2");
}

TEST(RequestMergingTest, AValueChangedByOthersDuringTheRunIsTheirs) {
  TempDir dir;
  const std::string file = dir / "nomerges";
  Put(file, "0\n");
  RequestMerging merging = StopRequestMerging(file);
  // "1" is neither the saved "0" nor the "2" of the run, so a restore that wrote without looking
  // at the file would show up here.
  Put(file, "1");
  merging.Restore();
  EXPECT_EQ(Get(file), "1");
}

TEST(RequestMergingTest, WhereItCannotBeSetMergingIsNotStopped) {
  TempDir dir;
  EXPECT_FALSE(StopRequestMerging(dir / "missing").Stopped());
  const std::string file = dir / "nomerges";
  Put(file, "0\n");
  // Mode 0444 still allows reading, so for an ordinary user it is the write that fails and not the
  // lookup of the old value.
  chmod(file.c_str(), 0444);
  if (geteuid() != 0) {  // root writes it all the same
    EXPECT_FALSE(StopRequestMerging(file).Stopped());
  }
  EXPECT_FALSE(StopRequestMerging(dir.path()).Stopped());  // a directory: nothing to read
}

TEST(RequestMergingTest, APartitionTakesItsDisksQueue) {
  // The second number names the whole disk: partition 8:1 leads to the queue of 8:0. With 0 there,
  // the device's own number is used, and the root defaults to /sys.
  EXPECT_EQ(NomergesPath(makedev(8, 1), makedev(8, 0), "/s"), "/s/dev/block/8:0/queue/nomerges");
  EXPECT_EQ(NomergesPath(makedev(259, 0), 0), "/sys/dev/block/259:0/queue/nomerges");
}

TEST(RequestMergingTest, VirtioBlockDisksMergeBelowTheQueue) {
  TempDir sys;
  struct Case {
    const char* device;  // where /dev/block/MAJ:MIN leads, below `sys`
    bool merged;
  };
  // The second path also runs through a virtio device, but a SCSI host lies between it and the
  // disk. Finding "virtio" somewhere in the path is therefore not enough for a true result.
  const Case cases[] = {
      {"devices/pci0000:00/0000:00:05.0/virtio3/block/vda", true},
      {"devices/pci0000:00/0000:00:04.0/virtio2/host0/target0:0:0/0:0:0:0/block/sda", false},
      {"devices/pci0000:00/0000:00:03.0/ata1/host0/target0:0:0/0:0:0:0/block/sdb", false},
      {"devices/pci0000:00/0000:00:06.0/nvme/nvme0/nvme0n1", false},
      {"devices/virtual/block/loop0", false},
  };
  ASSERT_EQ(mkdir((sys / "dev").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sys / "dev/block").c_str(), 0755), 0);
  unsigned minor_number = 0;
  for (const Case& c : cases) {
    const std::string target = sys / c.device;
    ASSERT_EQ(std::system(("mkdir -p '" + target + "'").c_str()), 0);
    // The minor number counts up from 0, so the five cases get links 9:0 to 9:4 and 9:99 below
    // stays without one.
    const dev_t device = makedev(9, minor_number++);
    const std::string link = sys / ("dev/block/9:" + std::to_string(minor(device)));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(MergedBelowTheQueue(device, 0, sys.path()), c.merged) << c.device;
  }
  EXPECT_FALSE(MergedBelowTheQueue(makedev(9, 99), 0, sys.path()));  // no such device
}

}  // namespace
}  // namespace zeb
