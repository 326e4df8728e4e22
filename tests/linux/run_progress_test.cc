// The line of progress: percent, bytes done of total, throughput, elapsed and remaining time.
#include "platform/linux/run_progress.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(RunProgressTest, LineOfEachStage) {
  struct Case {
    ProgressFigures figures;
    const char* line;
  };
  const Case cases[] = {
      {{0, 1'000'000'000, 0},
       "zeb: 0.0% done, 0 B of 1.00 GB, 0 B/s, elapsed 0:00:00, remaining unknown"},
      {{420'000'000, 1'000'000'000, 5'000'000'000},
       "zeb: 42.0% done, 420.00 MB of 1.00 GB, 84.00 MB/s, elapsed 0:00:05, remaining 0:00:07"},
      {{2'000'000'000'000, 4'000'000'000'000, 3'723'000'000'000},
       "zeb: 50.0% done, 2.00 TB of 4.00 TB, 537.20 MB/s, elapsed 1:02:03, remaining 1:02:03"},
      {{32'768, 32'768, 1'000'000'000},
       "zeb: 100.0% done, 32.77 kB of 32.77 kB, 32.77 kB/s, elapsed 0:00:01, remaining 0:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.figures), c.line);
  // Runs side by side: the line names its disk.
  EXPECT_EQ(ProgressLine({420'000'000, 1'000'000'000, 5'000'000'000}, "sdb"),
            "zeb: sdb: 42.0% done, 420.00 MB of 1.00 GB, 84.00 MB/s, elapsed 0:00:05, "
            "remaining 0:00:07");
}

}  // namespace
}  // namespace zeb
