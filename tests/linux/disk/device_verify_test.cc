// The device's own verify commands on files and devices that lack them: the drive must learn to
// verify by reading instead, with no status invented.
#include "platform/linux/disk/device_verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

TEST(DeviceVerifyTest, FilesAndLoopDevicesLackTheCommands) {
  disktest::TempDir dir;
  disktest::WritePatternImage(dir / "disk.img", 64, 512);
  std::vector<std::string> paths = {dir / "disk.img"};
  std::unique_ptr<disktest::LoopDevice> loop;
  if (disktest::LoopUnavailable().empty()) {
    loop = std::make_unique<disktest::LoopDevice>(dir / "disk.img");
    if (!loop->path().empty()) paths.push_back(loop->path());
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (DeviceVerifyResult result : {ScsiVerify(fd, 0, 8), NvmeVerify(fd, 0, 8)}) {
      EXPECT_TRUE(result.unsupported);
    }
    close(fd);
  }
  if (paths.size() == 1)
    std::cout << "loop device part skipped: " << disktest::LoopUnavailable() << "\n";
}

}  // namespace
}  // namespace zeb
