// Request merging turned off for a run and put back: on a stand-in for the queue's sysfs file.
#include "platform/linux/disk/request_merging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::TempDir;

void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The value without its line end (a regular file is overwritten in place, not replaced as a
// sysfs file is).
std::string Get(const std::string& path) {
  std::string value;
  std::ifstream(path) >> value;
  return value;
}

TEST(RequestMergingTest, OffForTheRunAndPutBackOnce) {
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
  Put(file, "1");
  merging.Restore();
  EXPECT_EQ(Get(file), "1");
}

TEST(RequestMergingTest, WhereItCannotBeSetMergingIsNotStopped) {
  TempDir dir;
  EXPECT_FALSE(StopRequestMerging(dir / "missing").Stopped());
  const std::string file = dir / "nomerges";
  Put(file, "0\n");
  chmod(file.c_str(), 0444);
  if (geteuid() != 0) {  // root writes it all the same
    EXPECT_FALSE(StopRequestMerging(file).Stopped());
  }
  EXPECT_FALSE(StopRequestMerging(dir.path()).Stopped());  // a directory: nothing to read
}

TEST(RequestMergingTest, APartitionTakesItsDisksQueue) {
  EXPECT_EQ(NomergesPath(makedev(8, 1), makedev(8, 0), "/s"), "/s/dev/block/8:0/queue/nomerges");
  EXPECT_EQ(NomergesPath(makedev(259, 0), 0), "/sys/dev/block/259:0/queue/nomerges");
}

}  // namespace
}  // namespace zeb
