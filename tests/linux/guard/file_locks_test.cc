// Locks of files that zeb writes: ranges of one file side by side, the whole file alone.
#include "platform/linux/guard/file_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::TempDir;

// Each open is a description of its own, so its locks meet the others' as another program's.
int OpenFile(const std::string& path, int flags = O_RDWR) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

LockRange Range(off_t start, off_t length) {
  LockRange range;
  range.whole_file = false;
  range.start = start;
  range.length = length;
  return range;
}

TEST(FileLocksTest, RangesApartAreHeldSideBySideAndTheWholeFileAlone) {
  TempDir dir;
  disktest::WritePatternImage(dir / "disk.img", 64, 512);
  std::string path = dir / "disk.img";
  // Two partitions of a loop device over the file.
  int first = OpenFile(path), second = OpenFile(path), whole = OpenFile(path);
  ASSERT_EQ(HoldFileLocks(first, Range(1024, 8192)), 0);
  EXPECT_EQ(HoldFileLocks(second, Range(9216, 8192)), 0);
  EXPECT_EQ(HoldFileLocks(whole), EWOULDBLOCK);
  close(second);
  int overlapping = OpenFile(path);
  EXPECT_EQ(HoldFileLocks(overlapping, Range(8192, 4096)), EWOULDBLOCK);
  close(overlapping);
  close(first);
  ASSERT_EQ(HoldFileLocks(whole), 0);
  int late = OpenFile(path);
  EXPECT_EQ(HoldFileLocks(late, Range(0, 512)), EWOULDBLOCK);
  close(late);
  close(whole);
}

TEST(FileLocksTest, ReadOnlyOpenHoldsAReadLock) {
  TempDir dir;
  disktest::WritePatternImage(dir / "disk.img", 8, 512);
  int reader = OpenFile(dir / "disk.img", O_RDONLY);
  ASSERT_EQ(HoldFileLocks(reader, Range(0, 4096)), 0);
  int other = OpenFile(dir / "disk.img");
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_GETLK, &lock), 0);
  EXPECT_EQ(lock.l_type, F_RDLCK);
  close(other);
  close(reader);
}

}  // namespace
}  // namespace zeb
