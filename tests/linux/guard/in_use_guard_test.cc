// The write decision from the picture of the machine's storage, on fixture sources: an image
// file that nothing stands on may be written; one mounted straight from the file, used as swap,
// or under a loop device is refused with the reason.
#include "platform/linux/guard/in_use_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/base/disk_status.h"
#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;
using disktest::TempDir;

// The fixture machine starts with nothing in use, and a case adds the one thing it needs. Only
// paths are kept here, so the TempDir has to outlive the struct.
struct Sources {
  explicit Sources(const TempDir& dir) {
    sources.sys = dir / "sys";
    sources.mountinfo = dir / "mountinfo";
    sources.swaps = dir / "swaps";
    fs::create_directories(fs::path(sources.sys) / "block");
    // Opening the stream creates an empty file, which stands for a machine without mounts.
    std::ofstream(sources.mountinfo);
    // The header line is there even without swap, as in /proc/swaps, so entries start at the
    // second line.
    std::ofstream(sources.swaps) << "Filename Type Size Used Priority\n";
  }
  IdentitySources sources;
};

TEST(InUseGuardTest, AnImageIsRefusedWhileAnythingStandsOnIt) {
  TempDir dir;
  const std::string image = dir / "disk.img";
  std::ofstream(image) << std::string(4096, 'x');
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the image's path comes in
    // as an argument.
    void (*build)(const Sources&, const std::string& image);
    std::string reason;  // "" for a write that may go on
  };
  const Case cases[] = {
      {"nothing", [](const Sources&, const std::string&) {}, ""},
      {"mounted from the file",
       [](const Sources& s, const std::string& file) {
         // In mountinfo the type and the source follow the lone dash; here the source is the image
         // itself, with no loop device between.
         std::ofstream(s.sources.mountinfo) << "40 1 0:77 / /srv/e ro - erofs " << file << " ro\n";
       },
       "%s mounted on /srv/e (erofs from the file)"},
      {"a swap file",
       [](const Sources& s, const std::string& file) {
         // Appending keeps the header; opening without app would truncate the file.
         std::ofstream(s.sources.swaps, std::ios::app) << file << " file 4 0 -2\n";
       },
       "%s used as swap"},
      {"a loop device over it",
       [](const Sources& s, const std::string& file) {
         const fs::path loop = fs::path(s.sources.sys) / "block" / "loop9";
         fs::create_directories(loop / "loop");
         std::ofstream(loop / "dev") << "242:9\n";
         std::ofstream(loop / "loop" / "backing_file") << file << "\n";
       },
       "/dev/loop9 stands on this drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for the case, so that no line left by an earlier one can give the reason.
    TempDir tree;
    const Sources sources(tree);
    c.build(sources, image);
    std::string expected = c.reason;
    if (const size_t at = expected.find("%s"); at != std::string::npos) {
      expected.replace(at, 2, image);
    }
    std::string reason;
    const uint8_t status = GuardInUse(image, reason, sources.sources);
    EXPECT_EQ(status, expected.empty() ? kStatusOk : kStatusWriteProtected);
    EXPECT_EQ(reason, expected);
  }
}

TEST(InUseGuardTest, APathThatIsNoDriveIsNotRefusedHere) {
  TempDir tree;
  const Sources sources(tree);
  // The old text shows that GuardInUse empties the reason when it lets the path pass.
  std::string reason = "stale";
  EXPECT_EQ(GuardInUse(tree / "missing.img", reason, sources.sources), kStatusOk);
  EXPECT_EQ(reason, "");
}

}  // namespace
}  // namespace zeb
